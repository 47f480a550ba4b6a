#pragma once

#include "app/auxiliary/TWAuxiliaryWindows.h"

#include <QVariantMap>

class QLabel;
class QStackedWidget;

// The View Options panel: the display options of the front archive document's view mode (list
// or columns), editing the shared preferences the views follow. It shows "No document" once
// the last archive document has closed.
class TWViewOptionsController : public TWAuxiliaryWindowController {
    Q_OBJECT
public:
    explicit TWViewOptionsController(QObject* parent = nullptr);
    ~TWViewOptionsController() override;

    void showWindow() override;
    QWidget* window() const override;

    int documentViewMode() const { return documentViewMode_; }
    // Which options show: 0 no document, 1 list, 2 columns.
    int shownOptions() const;
    QString noDocumentText() const;

    // With the user info of "TWWillSwitchView", or null to take the stored mode.
    void switchToView(const QVariantMap* userInfo);
    void changeListViewIconSize(int tag);

private:
    void windowWillClose();
    void showOptions(int mode);
    QWidget* buildListOptions();
    QWidget* buildBrowserOptions();
    QWidget* buildNoOptions();

    QWidget* window_;
    QStackedWidget* contentBox_;
    QWidget* noViewOptionsView_;
    QLabel* noViewOptionsField_;
    QWidget* listViewOptionsView_;
    QWidget* browserViewOptionsView_;
    int documentViewMode_ = 1;
    QList<quint64> defaultsObservers_;
};
