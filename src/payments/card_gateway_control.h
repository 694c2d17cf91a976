#pragma once

// Gateway 1: XML commands handed to a card-processing control that talks to its card server and
// a secure card reader or PIN pad of its own. The control has no transport on this platform
// (TNoCardControl): choosing this gateway says so and takes nothing.
//
// A session starts on first use with the host list and a device set-up; each command carries
// the session's sequence number (eight digits, from 00000000), increased after every command.
// A failed start drops the session, so the next payment starts again.

#include <functional>
#include <optional>

#include "payments/card_gateway.h"

class ICardControl {
public:
    virtual ~ICardControl() = default;
    virtual bool Available() const = 0;
    // The host configuration call: the answer text, nullopt when the call failed.
    virtual std::optional<QString> ConfigureHosts(const QString& hostList, int processControl) = 0;
    // The transaction call.
    virtual std::optional<QString> Transact(const QString& command, int processControl,
                                            const QString& password) = 0;
};

class TNoCardControl : public ICardControl {
public:
    bool Available() const override { return false; }
    std::optional<QString> ConfigureHosts(const QString&, int) override { return std::nullopt; }
    std::optional<QString> Transact(const QString&, int, const QString&) override {
        return std::nullopt;
    }
};

struct TControlGatewaySettings {
    QString MerchantId, TerminalId, SecureDevice, HostList, Password;
    QString PadType = QStringLiteral("None");
    int ComPort = 0;
    int WorkstationId = 0;
    std::function<int()> OperatorId;  // the logged-on worker
};

class TControlCardGateway : public ICardGateway {
public:
    TControlCardGateway(TControlGatewaySettings settings, ICardControl& control)
        : settings_(std::move(settings)), control_(control) {}
    TCardResult Process(TCardTransData& card) override;
    bool ReadsCardItself() const override { return true; }

    bool SessionStarted() const { return started_; }
    // The command a sale (with "Transaction") or the set-up (with "Admin") sends now.
    QString Command(const QString& kind, const QList<QPair<QString, QString>>& fields) const;

private:
    bool StartSession(TCardResult& result);
    // Sends a command; the answer's fields when approved, else nullopt with the lines added.
    std::optional<QHash<QString, QString>> Send(const QString& kind,
                                                const QList<QPair<QString, QString>>& fields,
                                                TCardResult& result);

    TControlGatewaySettings settings_;
    ICardControl& control_;
    bool started_ = false;
    int sequence_ = 0;
};
