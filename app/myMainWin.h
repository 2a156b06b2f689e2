// The launcher: an introduction, one panel per tool and the button that opens it, and the
// tutorial button. Closing it (after confirmation) ends the whole process at once.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>

#include "app/launcher.h"

class Ui_MainWindow;

class WinDuobiao;
class Win2biaoFind;
class WinXlsHebing;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The newest window of each tool (null before the first press).
    QPointer<WinDuobiao> winDuobiao;
    QPointer<Win2biaoFind> win2biaoFind;
    QPointer<WinXlsHebing> winXlsHebing;

public Q_SLOTS:
    void btJiaocheng_Click();
    void btTool1_Click();
    void btTool2_Click();
    void btTool3_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui_MainWindow> form_;  // the form (MainWin.ui)
};
