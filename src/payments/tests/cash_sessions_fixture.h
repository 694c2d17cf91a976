#pragma once

// A store with payment methods Cash (1, counted), Check (2, counted) and Credit Card (6, not
// counted), and one workstation's till sessions on it with scripted windows: the counts the
// worker types are queued per method, and every form shown is kept.

#include <gtest/gtest.h>

#include <QMap>
#include <deque>

#include "payments/cash_sessions.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"

inline constexpr int kCash = 1, kCheck = 2, kCard = 6;

struct TScriptedCash {
    TScriptedCash(TFbConnection& co, int workstationId, int workerId = 1)
        : sessions(
              co, prompts, clock, [this] { return settings; }, [this] { return worker; }) {
        worker.where.workerId = workerId;
        worker.where.workstationId = workstationId;
        worker.isCashier = true;
        settings.denominations = {100, 50, 20, 10, 5, 1, 0.5, 0.1, 0.05, 0.01};
        TCashWindows w;
        w.enterCash = [this](std::optional<double> prefill) -> std::optional<double> {
            prefills.push_back(prefill);
            if (beginCash.empty()) return std::nullopt;
            const double v = beginCash.front();
            beginCash.pop_front();
            return v;
        };
        w.mediaTotals = [this](TMediaTotals& f, const auto& accept) {
            shown.append(f);
            if (leaves.contains(f.payOptionId)) f.leave = leaves[f.payOptionId];
            if (beforeCount) std::exchange(beforeCount, {})();
            auto& queue = counts[f.payOptionId];
            // Each queued count is typed and OK pressed, until one is accepted.
            while (!queue.empty()) {
                f.count = queue.front();
                queue.pop_front();
                if (accept(f)) return true;
            }
            return false;  // Cancel
        };
        w.endOfDay = [this](TEndOfDayChoice& c) {
            endOfDayShown = c;
            if (!closeDay) return false;
            c.zout = true;
            return true;
        };
        sessions.SetWindows(w);
        TCashAfter after;
        after.printDrawerZOut = [this](int id) { drawerZOuts.append(id); };
        after.printSiteZOut = [this](int id) { siteZOuts.append(id); };
        after.backup = [this] {
            ++backups;
            return true;
        };
        sessions.SetAfter(after);
    }

    TScriptedPrompts prompts;
    TFakeClock clock;
    TCashSettings settings;
    TCashWorker worker;
    TCashSessions sessions;

    std::deque<double> beginCash;
    QList<std::optional<double>> prefills;
    QMap<int, std::deque<double>> counts;  // by payoptionid
    QMap<int, double> leaves;              // typed into "Leave:", by payoptionid
    QList<TMediaTotals> shown;
    std::function<void()> beforeCount;  // runs when the first form shows
    bool closeDay = true;
    TEndOfDayChoice endOfDayShown;
    QList<int> drawerZOuts, siteZOuts;
    int backups = 0;
};

// Rows of the store written the way the payment window and CloseOrder leave them.
struct TCashRows {
    TFbConnection& co;
    int nextOrderNo = 1;

    // A closed order of the workstation, its total the sum of the payments.
    int Order(int workstationId, double total, int status = 1) {
        TQuery q(co,
                 "insert into SOrder (orderno, ordertype, status, subtotal, discount, tax, tips, "
                 "total, workstationid, workerid) values (:no, 1, :status, :total, 0, 0, 0, "
                 ":total, :ws, 1) returning orderid");
        q.Param("no", nextOrderNo++)
            .Param("status", status)
            .Param("total", total)
            .Param("ws", workstationId)
            .ExecSQL();
        return q.Field(0).AsInteger();
    }
    int Payment(int orderId, int payOptionId, double net, int workstationId, int status = 1,
                int workerId = 1) {
        TQuery q(co,
                 "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, change, "
                 "status, workstationid, workerid) values (:o, 0, :p, :net, :net, 0, :s, :ws, :w) "
                 "returning orderpmntid");
        q.Param("o", orderId)
            .Param("p", payOptionId)
            .Param("net", net)
            .Param("s", status)
            .Param("ws", workstationId)
            .Param("w", workerId)
            .ExecSQL();
        return q.Field(0).AsInteger();
    }
    // A closed sale paid with one method.
    int Sale(int workstationId, int payOptionId, double amount, int workerId = 1) {
        const int o = Order(workstationId, amount);
        Payment(o, payOptionId, amount, workstationId, 1, workerId);
        return o;
    }
    QVariant Scalar(const QString& sql, const QVariantMap& params = {}) {
        TQuery q(co, sql);
        for (auto it = params.begin(); it != params.end(); ++it) q.Param(it.key(), it.value());
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Field(0).Value();
    }
    int Int(const QString& sql, const QVariantMap& params = {}) {
        return Scalar(sql, params).toInt();
    }
};
