#pragma once

#include <QString>

// Addresses of the pages the program opens in the browser.
namespace web_addresses {
inline const QString kHelpBase = QStringLiteral("https://tillora.app/help/");
inline const QString kTranslate = QStringLiteral("https://tillora.app/translate");
inline const QString kFeedback = QStringLiteral("https://tillora.app/feedback");

// The help page of a topic, such as "msgfirststart".
inline QString HelpTopic(const QString& topic) {
    return kHelpBase + topic + QStringLiteral(".html");
}
}  // namespace web_addresses
