/*
 * Recomputes the area's minimum size from its direct children whenever one of them changes place,
 * size or visibility. The filter sits on the children, while the result is set on their parent.
 */
#include "ControlsExtent.h"

#include "FormLayout.h"

#include <QEvent>
#include <QWidget>

ControlsExtent::ControlsExtent(QWidget* controls) : QObject(controls), controls_(controls) {}

void ControlsExtent::install(QWidget* controls)
{
    auto* extent = new ControlsExtent(controls);
    for (QWidget* control : controls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->installEventFilter(extent);
    extent->update();
}

bool ControlsExtent::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::ShowToParent
        || type == QEvent::HideToParent)
        update();
    return false;
}

void ControlsExtent::update()
{
    QList<QRect> visible;
    for (const QWidget* control : controls_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Not isVisible(): before the window is shown no child is visible, yet those not hidden
        // must count.
        if (!control->isHidden())
            visible.append(control->geometry());
    }
    controls_->setMinimumSize(scrollRange(visible));
}
