#include <gtest/gtest.h>

#include "reports/report_format.h"

namespace {

// A client list as "Sales by client" leaves it: names as they were typed or came from the
// phone line, and money that may be negative.
TReportResult Clients(const QList<QPair<QString, double>>& rows) {
    TReportResult r;
    r.columns = {{QStringLiteral("Name"), QStringLiteral("Name"), TColumnKind::Text},
                 {QStringLiteral("Total"), QStringLiteral("Total"), TColumnKind::Money}};
    for (const auto& [name, total] : rows) r.rows << TReportRow{0, {name, total}};
    return r;
}

TEST(ReportCsv, TextThatASpreadsheetWouldRunOpensAsText) {
    struct TCase {
        QString name;
        QString cell;  // the line's first cell as written
    };
    const QList<TCase> cases = {
        {QStringLiteral("=HYPERLINK(\"http://x\")"),
         QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\")\"")},
        {QStringLiteral("+44 20 7946 0000"), QStringLiteral("'+44 20 7946 0000")},
        {QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
        {QStringLiteral("@SUM(A1:A9)"), QStringLiteral("'@SUM(A1:A9)")},
        {QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
        {QStringLiteral("Ann, Lee"), QStringLiteral("\"Ann, Lee\"")},
        {QStringLiteral("O'Neil = ok"), QStringLiteral("O'Neil = ok")},
    };
    for (const TCase& c : cases) {
        const QStringList lines =
            ReportCsv(Clients({{c.name, -12.5}}), {}).split(QStringLiteral("\r\n"));
        ASSERT_GE(lines.size(), 2) << c.name.toStdString();
        EXPECT_EQ(lines[1], c.cell + QStringLiteral(",-12.50")) << c.name.toStdString();
    }
}

}  // namespace
