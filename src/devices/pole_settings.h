#pragma once

// The customer display's events and their messages (PoleEvent, PoleMsg), as the "Pole
// Settings" window edits them.

#include <QList>
#include <QString>
#include <optional>

class TFbConnection;

struct TPoleEventRow {
    int id = 0;
    QString code, name;
    bool use = false;
};

struct TPoleMsgRow {
    int id = 0;
    QString text;
    std::optional<int> row, column;  // both set: the message is placed there
    bool blink = false;
};

class TPoleSettings {
public:
    explicit TPoleSettings(TFbConnection& co) : co_(co) {}
    QList<TPoleEventRow> Events();
    void SetUseEvent(int eventId, bool use);
    QList<TPoleMsgRow> Messages(int eventId);
    // The new message's key.
    int AddMessage(int eventId, const TPoleMsgRow& message);
    void UpdateMessage(const TPoleMsgRow& message);
    void DeleteMessage(int messageId);

private:
    TFbConnection& co_;
};
