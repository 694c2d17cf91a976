#pragma once

// A small store for the report pages: on 5 March 2026 three closed orders (one divided into two
// parts, one refund line, one whose parts count is 0) and an open one, a closed order of the day
// before, and rooms with a reservation and a stay around March. The first item's name is hostile
// markup that must show literally.

#include <QString>

#include "support/temp_database.h"

inline const QString kHostileName = QStringLiteral("<script>alert(1)</script> & Co");

inline void SeedReportStore(TTempDatabase& db) {
    db.RunScript(QStringLiteral(
        "insert into ItemCat (itemcatid, name) values (901, 'Drinks');\n"
        "insert into Item (itemid, itemcatid, code, name, price) values (901, 901, 'A1', "
        "'<script>alert(1)</script> & Co', 10);\n"
        "insert into Item (itemid, itemcatid, code, name, price) values (902, 901, 'B2', 'Plain', "
        "10);\n"
        "insert into RTable (tableid, code) values (901, 'T1');\n"
        // Divided into two parts: each part counts half of the line.
        "insert into SOrder (orderid, orderno, ordertype, status, sdate, edate, tableid, "
        "partscount, subtotal, total, disc_perc) values (9001, 1, 1, 1, '2026-03-05 09:00:00', "
        "'2026-03-05 10:00:00', 901, 2, 20, 20, 0);\n"
        "insert into MenuItem (menuitemid, orderid, itemid, qty, price) values (90011, 9001, 901, "
        "2, 10);\n"
        // A refund line, parts count missing.
        "insert into SOrder (orderid, orderno, ordertype, status, sdate, edate, partscount, "
        "subtotal, total, disc_perc) values (9002, 2, 1, 1, '2026-03-05 11:00:00', "
        "'2026-03-05 11:05:00', null, -5, -5, 0);\n"
        "insert into MenuItem (menuitemid, orderid, itemid, qty, price) values (90021, 9002, 902, "
        "1, -5);\n"
        // Parts count 0, a total above the subtotal (tax).
        "insert into SOrder (orderid, orderno, ordertype, status, sdate, edate, partscount, "
        "subtotal, total, disc_perc) values (9003, 3, 1, 1, '2026-03-05 12:00:00', "
        "'2026-03-05 12:30:00', 0, 20, 22, 0);\n"
        "insert into MenuItem (menuitemid, orderid, itemid, qty, price) values (90031, 9003, 902, "
        "2, 10);\n"
        // Open on the day.
        "insert into SOrder (orderid, orderno, ordertype, status, sdate, edate, partscount, "
        "subtotal, total, disc_perc) values (9004, 4, 1, 0, '2026-03-05 13:00:00', null, 1, 7, 7, "
        "0);\n"
        "insert into MenuItem (menuitemid, orderid, itemid, qty, price) values (90041, 9004, 901, "
        "1, 7);\n"
        // Closed the day before, at the last second.
        "insert into SOrder (orderid, orderno, ordertype, status, sdate, edate, partscount, "
        "subtotal, total, disc_perc) values (9005, 5, 1, 1, '2026-03-04 23:00:00', "
        "'2026-03-04 23:59:59', 1, 99, 99, 0);\n"
        "insert into MenuItem (menuitemid, orderid, itemid, qty, price) values (90051, 9005, 901, "
        "1, 99);\n"
        "insert into Client (clientid, fname, lname) values (901, 'Ann', '<b>Bold</b>');\n"
        "insert into Client (clientid, fname, lname) values (902, 'Bo', 'Stay');\n"
        "insert into Room (roomid, code) values (901, 'R1');\n"
        "insert into Room (roomid, code) values (902, 'R2');\n"
        "insert into StayRes (stayresid, clientid, status) values (901, 901, 0);\n"
        "insert into StayResRoom (stayresroomid, stayresid, roomid, personsadults, fromdate, "
        "todate) values (901, 901, 901, 2, '2026-02-27 00:00:00', '2026-03-03 00:00:00');\n"
        "insert into Stay (stayid, clientid, status, notes) values (901, 902, 0, 'late "
        "<arrival>');\n"
        "insert into StayRoom (stayroomid, stayid, roomid, personsadults, fromdate, todate) values "
        "(901, 901, 902, 1, '2026-03-10 00:00:00', '2026-03-12 00:00:00');\n"));
}
