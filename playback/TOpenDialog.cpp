#include "TOpenDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPoint>
#include <QScreen>
#include <QSize>

QList<FilterEntry> parseFilter(const QString& filter)
{
    const QStringList fields = filter.split(QLatin1Char('|'));
    QList<FilterEntry> out;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        FilterEntry e;
        e.label = fields[i];
        for (const QString& p : fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            if (!t.isEmpty())
                e.patterns << t;
        }
        out << e;
    }
    return out;
}

QPoint dialogPosition(QSize screen, QSize dialog)
{
    return {(screen.width() - dialog.width()) / 2, (screen.height() - dialog.height()) / 3};
}

namespace {

// Qt reads a filter's patterns from the parenthesised tail of its text. A label that already
// ends in its own patterns is shown as it is; any other gets them appended.
QString qtFilterText(const FilterEntry& e)
{
    const QString tail = QStringLiteral("(%1)").arg(e.patterns.join(QLatin1Char(' ')));
    if (e.label.trimmed().endsWith(tail))
        return e.label;
    return QStringLiteral("%1 %2").arg(e.label, tail);
}

// Moves the dialog once it has been sized for its first showing.
class PlaceOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Show || done_)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        done_ = true;
        w->move(dialogPosition(screen->geometry().size(), w->frameGeometry().size()) + screen->geometry().topLeft());
        return false;
    }

private:
    bool done_ = false;
};

}  // namespace

TOpenDialog::TOpenDialog(QObject* parent) : QObject(parent) {}

bool TOpenDialog::Execute()
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name is returned as typed, whether or not it exists.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);

    const QList<FilterEntry> entries = parseFilter(filter_);
    QStringList qtFilters;
    for (const FilterEntry& e : entries)
        qtFilters << qtFilterText(e);
    if (!qtFilters.isEmpty()) {
        dialog.setNameFilters(qtFilters);
        const int index = (filterIndex_ >= 1 && filterIndex_ <= qtFilters.size()) ? filterIndex_ - 1 : 0;
        dialog.selectNameFilter(qtFilters[index]);
    }

    if (!fileName_.isEmpty()) {
        const QFileInfo last(fileName_);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }

    PlaceOnShow placer;
    dialog.installEventFilter(&placer);
    // The name is taken as the dialog confirms it; once closed it may report its folder instead.
    QString chosen;
    QObject::connect(&dialog, &QFileDialog::fileSelected, &dialog, [&chosen](const QString& f) { chosen = f; });
    if (dialog.exec() != QDialog::Accepted || chosen.isEmpty())
        return false;
    fileName_ = chosen;
    const qsizetype selected = qtFilters.indexOf(dialog.selectedNameFilter());
    if (selected >= 0)
        filterIndex_ = static_cast<int>(selected) + 1;
    return true;
}
