/*
 * Shows a Z-out's text read-only, unwrapped, in an enlarged fixed-width font. The box is sized to
 * the widest line of that font, so each line keeps the layout the bill printer gives it, and the
 * window follows from the box.
 */
#include "reports/ui/zout_preview.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QStyle>
#include <QTextDocument>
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
    // 1.2 times the system's fixed-width size, for example 10 pt becomes 12 pt.
    mono.setPointSizeF(mono.pointSizeF() * 1.2);
    memReport->setFont(mono);
    QString shown = text;
    // Splitting on '\n' alone would leave a '\r' on each CRLF line, so the text is normalised
    // first.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    memReport->setPlainText(shown);
    // A receipt's width, as it prints. Measured in the font the box shows once the theme's
    // style sheet has been applied, which may set another size than the one given above.
    memReport->ensurePolished();
    const QFontMetrics shownFont = memReport->fontMetrics();
    int widest = 0;
    for (const QString& line : shown.split(u'\n'))
        widest = std::max(widest, shownFont.horizontalAdvance(line));
    // The width adds both document margins, both frame sides and a vertical scrollbar, plus 8 px
    // of slack, so the widest line stays whole even when the scrollbar shows.
    widest += 2 * static_cast<int>(memReport->document()->documentMargin()) +
              2 * memReport->frameWidth() +
              memReport->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    memReport->setMinimumWidth(widest);
    layout->addWidget(memReport);
    auto* row = new QHBoxLayout;
    row->addStretch();
    btnClose = TouchButton(QStringLiteral("Close"), QStringLiteral("btnClose"), this);
    btnClose->setMinimumWidth(120);
    btnClose->setDefault(true);
    row->addWidget(btnClose);
    layout->addLayout(row);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // 48 px wider than the box, to leave room for the layout's margins around it.
    resize(widest + 48, 640);
}
