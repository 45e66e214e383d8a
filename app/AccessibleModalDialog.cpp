/*
 * Registers a factory with Qt's accessibility layer that answers for plain QDialog objects with an
 * interface whose state adds the modal flag to what the base class reports.
 */
#include "AccessibleModalDialog.h"

#include <QAccessibleWidget>
#include <QDialog>

namespace {

class AccessibleModalDialog : public QAccessibleWidget {
public:
    explicit AccessibleModalDialog(QDialog* dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = widget()->isModal();
        return s;
    }
};

QAccessibleInterface* makeDialogInterface(const QString& className, QObject* object)
{
    // Qt offers a factory each class name from the most derived upward, so null passes the
    // question on.
    if (className != QLatin1String("QDialog"))
        return nullptr;
    auto* dialog = qobject_cast<QDialog*>(object);
    return dialog ? new AccessibleModalDialog(dialog) : nullptr;
}

}  // namespace

void installDialogAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&makeDialogInterface);
        return true;
    }();
    (void)installed;
}
