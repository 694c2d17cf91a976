#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "broker/cert_exchange.h"
#include "data/fb_database.h"

class IPrompts;

// Values the login writes for the rest of the run: this workstation's row, its sales location
// (0 when it has none) and the stock location it sells from (1 unless its sales location names
// another). The application session reads them after RegisterWorkstation.
struct TLoginValues {
    int workstationId = 0;
    int salesLocId = 0;
    int stockLocId = 1;
};

// The central data module: the one database connection of the workstation, the scratch
// queries every part of the program uses, and the catalogue of shared queries.
//
// The connection is closed when the module is created and opened by ConnectDatabase (the
// login). While ReconnectEnabled is on, a statement that finds the attachment gone makes the
// module open it again at once with the same parameters; the failed statement itself is not
// run again (a reading statement outside a transaction is, by the connection layer, since
// nothing of it can have run).
class TfrmDM : public QObject {
    Q_OBJECT

public:
    // The broker endpoint is the "BrokerURL" of the settings' "Database" section.
    explicit TfrmDM(IPrompts& prompts, const QString& brokerUrl = {}, QObject* parent = nullptr);
    ~TfrmDM() override;

    TFbConnection co;
    TQuery qryBatch;
    TQuery qryBatch2;
    TQuery cmdBatch;
    TScriptRunner prrBatch;

    bool ReconnectEnabled() const { return reconnectEnabled_; }
    void SetReconnectEnabled(bool on) { reconnectEnabled_ = on; }

    void SetBrokerUrl(const QString& url) { brokerUrl_ = url; }
    QString BrokerUrl() const { return brokerUrl_; }

    // How the certificate is exchanged; by default ExchangeCertificate at the broker URL.
    using TExchangeFn =
        std::function<TCertExchangeResult(const QString& brokerUrl, const QString& certificate)>;
    void SetCertificateExchange(TExchangeFn fn) { exchange_ = std::move(fn); }

    // The connect step of the login. Shows its messages through the prompts; false on failure.
    enum class TConnectOutcome {
        Connected,
        NoCertificate,   // nothing entered: the login collapses its extra area
        ExchangeFailed,  // the broker said no, or could not be reached
        BadConnectionString,
        OpenFailed
    };
    bool ConnectDatabase(const QString& certificate);
    TConnectOutcome LastConnectOutcome() const { return lastOutcome_; }
    // The connection string the broker gave for the last certificate (empty before).
    QString ConnectionString() const { return connectionString_; }
    // The store's card key that came with it (empty when the broker gave none): it seals the
    // card data of payments taken offline, alike on every workstation of the store.
    QByteArray CardKey() const { return cardKey_; }

    // Steps 1, 4 and 5 of the connect step with known parameters: closes an open connection,
    // switches reconnection on and opens. On failure shows "Error when trying to connect to
    // DB:" with the error, switches reconnection off again and returns false.
    bool OpenDatabase(const TDbParams& params);
    // Final disconnect (log off, end of the program): reconnection off, connection closed.
    void Disconnect();

    // Registers this workstation after the worker is known. altDb is the "Alt_db" setting.
    // Raises EDatabaseError when the database refuses.
    const TLoginValues& RegisterWorkstation(const QString& altDb);
    const TLoginValues& LoginValues() const { return login_; }
    // "Set Current" of the sales locations screen: for the rest of the run only.
    void SetCurrentLocations(int salesLocId, int stockLocId) {
        login_.salesLocId = salesLocId;
        login_.stockLocId = stockLocId;
    }

    // The shared query catalogue: the statement of a named query, empty for an unknown name.
    static QString CatalogueSQL(const QString& name);
    static QStringList CatalogueNames();
    // The module's query of that name, with its statement set (created on first use).
    // Raises EDatabaseError for an unknown name.
    TQuery& Query(const QString& name);

private:
    void ConnectionLost(const EDatabaseError& error);

    IPrompts& prompts_;
    QString brokerUrl_;
    TExchangeFn exchange_;
    QString connectionString_;
    QByteArray cardKey_;
    bool reconnectEnabled_ = false;
    bool reconnecting_ = false;
    TConnectOutcome lastOutcome_ = TConnectOutcome::OpenFailed;
    TLoginValues login_;
    QHash<QString, std::shared_ptr<TQuery>> queries_;
};
