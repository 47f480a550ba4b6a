#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "VSSteamManager.h"
#include "app/controller/TWController.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "app/shell/TWTableView.h"

class QSortFilterProxyModel;
class TWGameTableModel;

// The main window's other-apps helper: the installed Source games with their helped and
// running state; helps, unhelps, reveals and launches them, and turns the agent on and off.
class TWOtherAppsHelperController : public TWController, public VSSteamManagerDelegate {
    Q_OBJECT
public:
    // Mouse software found running (bits are only ever added).
    enum : unsigned { USBOverdriveRunning = 2, SteerMouseRunning = 4, LogitechControlCenterRunning = 8 };

    TWOtherAppsHelperController();
    ~TWOtherAppsHelperController() override;

    VSSteamManager& steamManager() const { return *steamManager_; }
    const VSGameList& games() const { return games_; }
    // The selected games in the order the table shows them.
    VSGameList selectedGames() const;
    void selectGames(const QStringList& identityPaths);
    bool enableSourceTarnwickAgent() const { return enableSourceTarnwickAgent_; }
    unsigned mouseSoftware() const { return mouseSoftware_; }
    QString statusText() const;
    QString agentStatusText() const;
    // The help toggle's menu title for the selection.
    QString helpToggleTitle() const;

    TWTableView* tableView() const { return tableView_; }
    QPushButton* helpButton() const { return helpButton_; }
    QCheckBox* agentCheckBox() const { return agentCheckBox_; }
    QWidget* usbOverdriveView() const { return usbOverdriveView_; }

    void appControllerDidLoadNib(TWAppController* appController) override;
    void cleanup() override;

    void gameDidLaunch(VSGame& game) override;
    void gameDidTerminate(VSGame& game) override;

public slots:
    void refresh();
    void toggleHelpApps();
    void helpApps();
    void restoreToDefault();
    void launchGame();
    void revealInFinder();
    // The check box's new state is the request; the box then shows what the manager reports.
    void setEnableSourceTarnwickAgent(bool enable);
    void showUSBOverdriveTip();

private:
    void buildView();
    void detectMouseSoftware();
    void help(const VSGameList& games);
    void unhelp(const VSGameList& games);
    void showFailures(const QStringList& failures);
    void showAgentStatus(const QString& failure = {});
    void selectionChanged();
    void showContextMenu(const QPoint& position);

    VSSteamManager* steamManager_;
    VSGameList games_;
    bool enableSourceTarnwickAgent_ = false;
    unsigned mouseSoftware_ = 0;
    QString usbOverdrivePath_;
    TWGameTableModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QPointer<TWTableView> tableView_;
    QPointer<QPushButton> helpButton_;
    QPointer<QPushButton> launchButton_;
    QPointer<QPushButton> revealButton_;
    QPointer<QCheckBox> agentCheckBox_;
    QPointer<QLabel> agentStatusField_;
    QPointer<QLabel> statusField_;
    QPointer<QWidget> usbOverdriveView_;
};
