#include "reports/ui/zout_preview.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "widgets/touch.h"

TfrmZOutPreview::TfrmZOutPreview(const QString& text, const QString& title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmZOutPreview"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    memReport = new QPlainTextEdit(this);
    memReport->setObjectName(QStringLiteral("memReport"));
    memReport->setReadOnly(true);
    memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 1.2);
    memReport->setFont(mono);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    memReport->setPlainText(shown);
    // A receipt's width, as it prints.
    int widest = 0;
    for (const QString& line : shown.split(u'\n'))
        widest = std::max(widest, QFontMetrics(mono).horizontalAdvance(line));
    memReport->setMinimumWidth(widest + 48);
    layout->addWidget(memReport);
    auto* row = new QHBoxLayout;
    row->addStretch();
    btnClose = TouchButton(QStringLiteral("Close"), QStringLiteral("btnClose"), this);
    btnClose->setMinimumWidth(120);
    btnClose->setDefault(true);
    row->addWidget(btnClose);
    layout->addLayout(row);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(widest + 96, 640);
}
