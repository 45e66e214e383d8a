/*
 * Derives the caption from the executable's path by plain string cutting and keeps the program's
 * own in a function-local static.
 */
#include "ApplicationTitle.h"

#include <QCoreApplication>

QString applicationTitle(const QString& executablePath)
{
    // With no slash, lastIndexOf gives -1 and the whole path is the name.
    QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

const QString& theApplicationTitle()
{
    static const QString title = applicationTitle(QCoreApplication::applicationFilePath());
    return title;
}
