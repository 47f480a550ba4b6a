#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include "app/controller/TWController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class VSSteamManager;

// The main window's SteamApps relocator: the user copies the SteamApps folder elsewhere,
// locates the copy here, and the original is set aside with a link to the copy in its place.
class TWSteamAppsRelocatorController : public TWController {
    Q_OBJECT
public:
    TWSteamAppsRelocatorController();
    ~TWSteamAppsRelocatorController() override;

    VSSteamManager& steamManager() const { return *steamManager_; }
    QUrl currentURL() const { return currentURL_; }
    QString newPath() const { return newPath_; }
    bool canCreate() const { return canCreate_; }
    bool steamIsRunning() const { return steamIsRunning_; }
    QString statusText() const;
    // The name of the folder being moved ("SteamApps", or "steamapps" in a Linux library).
    QString folderName() const;

    QLineEdit* newPathField() const { return newPathField_; }
    QPushButton* createButton() const { return createButton_; }
    QPushButton* quitSteamButton() const { return quitSteamButton_; }

    // The open panel shows neither the folder in use nor its standard place.
    bool panelShouldShowFilename(const QString& path) const;

    void appControllerDidLoadNib(TWAppController* appController) override;
    // The window grows only in width: its height is what the view needs below the bars.
    void didSwitchToView(QMainWindow* window) override;
    void cleanup() override;

public slots:
    void browse();
    void setNewPath(const QString& path);
    void createSteamAppsShortcut();
    void quitSteam();
    void revealInFinder();

private:
    void buildView();
    void validate();
    void setStatus(const QString& text);
    void setSteamIsRunning(bool running);
    void updateButtons();

    VSSteamManager* steamManager_;
    QUrl currentURL_;
    QString newPath_;
    bool canCreate_ = false;
    bool steamIsRunning_ = false;
    quint64 statusGeneration_ = 0; // a later status keeps the delayed clearing from erasing it
    QPointer<QLabel> statusField_;
    QPointer<QLabel> currentField_;
    QPointer<QLineEdit> newPathField_;
    QPointer<QPushButton> createButton_;
    QPointer<QPushButton> quitSteamButton_;
};
