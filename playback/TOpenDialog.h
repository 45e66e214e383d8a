// TOpenDialog: the open-file dialog component. Execute() shows Qt's own (non-native) file
// dialog modally over the active window, placed at the screen's horizontal centre and a third
// of the way down, and remembers the confirmed path and file type for its next use.
// GUI thread only. The QFileDialog exists only while Execute() runs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

struct FilterEntry {
    QString label;
    QStringList patterns;
};

// "label|pattern|label|pattern…" → entries; a pattern field may hold several patterns
// separated by ';'. A trailing label without a pattern is dropped.
QList<FilterEntry> parseFilter(const QString& filter);

// The dialog's top-left corner for a screen and dialog size: ((sw − dw) / 2, (sh − dh) / 3),
// dividing toward zero.
QPoint dialogPosition(QSize screen, QSize dialog);

class TOpenDialog : public QObject {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* parent = nullptr);

    QString Filter() const { return filter_; }
    void setFilter(const QString& f) { filter_ = f; }
    int FilterIndex() const { return filterIndex_; }
    void setFilterIndex(int i) { filterIndex_ = i; }
    QString FileName() const { return fileName_; }
    void setFileName(const QString& f) { fileName_ = f; }

    // True when the user confirmed a name; FileName then holds its full path.
    bool Execute();

private:
    QString filter_;
    int filterIndex_ = 1;
    QString fileName_;
};
