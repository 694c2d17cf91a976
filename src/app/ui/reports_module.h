#pragma once

class TfrmMain;
class TTillRoot;
class TZOutPrinting;

// The report catalogue in the main window: "Reports..." opens the Reports window for a worker
// who may view reports. Its Z-out reports print through the till's Z-out.
class TReportsModule {
public:
    TReportsModule(TTillRoot& root, TfrmMain& window, TZOutPrinting& zOut);

private:
    void actReportsExecute();

    TTillRoot& root_;
    TfrmMain& window_;
    TZOutPrinting& zOut_;
};
