#include "core/trace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

void TraceCheckpoint(const QString& text) {
    static const QByteArray path = qgetenv("TILLORA_TRACE");
    if (path.isEmpty()) return;
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::Append | QIODevice::Text)) return;
    const QString line = QStringLiteral("%1 [%2] %3\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(QCoreApplication::applicationPid())
                             .arg(text);
    f.write(line.toUtf8());
}
