#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <memory>

#include "addoninstaller/VSSourceAddon.h"

class VSSourceAddonTableModel;
class VSSteamManager;

// The installer's delegate: installs the files it is asked to open into their games and keeps
// one results window with every file of this session, installed or not.
class VSSourceAddonController : public QObject {
    Q_OBJECT
public:
    enum class Content { None, Success, Problem, Combined };

    // "VSSourceAddonInstallMethod" and its registered default (move).
    static const QString InstallMethodKey;
    static void registerDefaults();

    VSSourceAddonController();
    ~VSSourceAddonController() override;

    // Installs each file in order, off the GUI thread, and then shows the results of all files
    // so far (`resultsShown`). A request that comes while one is being worked through is taken
    // after it.
    void openFiles(const QStringList& paths);

    const QList<VSSourceAddon>& installedAddons() const { return installedAddons_; }
    const QList<VSSourceAddon>& problemAddons() const { return problemAddons_; }
    QMainWindow* window() const { return window_; }
    QString resultsText() const { return resultsField_->text(); }
    Content content() const { return content_; }
    QTableView* successTableView() const { return successTableView_; }
    QTableView* problemTableView() const { return problemTableView_; }
    QDialog* prefsWindow() const { return prefsWindow_; }
    QDialog* copyProgressWindow() const { return copyProgressWindow_; }
    int soundsPlayed() const { return soundsPlayed_; }

public slots:
    void showPrefsWindow();
    void ok();
    void chooseFiles();

signals:
    // Every file of the requests so far has been processed and the window shows them.
    void resultsShown();

private:
    void buildWindow();
    void buildPrefsWindow();
    // Takes the next pending file to a worker, or shows the results when none is left.
    void installNext();
    static VSSourceAddon install(VSSteamManager* manager, const QString& path, unsigned long method);
    void record(const QString& path, const VSSourceAddon& addon);
    void showResults();
    void setContent(Content content);
    void playCopySound();

    VSSteamManager* steamManager_;
    QList<VSSourceAddon> installedAddons_, problemAddons_;
    QStringList pending_;
    bool working_ = false;
    qsizetype processed_ = 0; // files of the current run taken so far
    Content content_ = Content::None;
    int soundsPlayed_ = 0;

    QPointer<QMainWindow> window_;
    QLabel* resultsField_ = nullptr;
    QWidget* box_ = nullptr;
    QWidget* successView_ = nullptr;
    QWidget* problemView_ = nullptr;
    QWidget* comboView_ = nullptr;
    QWidget* emptyView_ = nullptr;
    QGroupBox* successBox_ = nullptr;
    QGroupBox* problemBox_ = nullptr;
    QTableView* successTableView_ = nullptr;
    QTableView* problemTableView_ = nullptr;
    VSSourceAddonTableModel* successModel_ = nullptr;
    VSSourceAddonTableModel* problemModel_ = nullptr;
    QPointer<QDialog> prefsWindow_;
    QPointer<QDialog> copyProgressWindow_;
    QLabel* progressText_ = nullptr;
};
