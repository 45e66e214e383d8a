#include "ApplicationTitle.h"

#include <QCoreApplication>

QString ApplicationTitle(const QString& executablePath)
{
    QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

const QString& TheApplicationTitle()
{
    static const QString title = ApplicationTitle(QCoreApplication::applicationFilePath());
    return title;
}
