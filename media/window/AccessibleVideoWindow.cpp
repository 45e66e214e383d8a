#include "window/AccessibleVideoWindow.h"

#include "window/VideoWindow.h"

#include <QAccessibleWidget>

namespace media {

namespace {

// QAccessibleWidget names a top-level widget after its window title already; only the role
// is ours to give.
QAccessibleInterface* makeVideoWindowInterface(const QString& className, QObject* object)
{
    if (className != QLatin1String(VideoWindow::staticMetaObject.className()))
        return nullptr;
    auto* window = qobject_cast<VideoWindow*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

void installVideoWindowAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&makeVideoWindowInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace media
