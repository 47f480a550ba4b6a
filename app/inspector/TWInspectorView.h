#pragma once

#include <QWidget>

class QToolButton;
class TWInspectorView;

// Told before and after a pane expands or collapses.
class TWInspectorViewDelegate {
public:
    virtual ~TWInspectorViewDelegate() = default;
    virtual void inspectorViewWillShow(TWInspectorView*) {}
    virtual void inspectorViewDidShow(TWInspectorView*) {}
    virtual void inspectorViewWillHide(TWInspectorView*) {}
    virtual void inspectorViewDidHide(TWInspectorView*) {}
};

// A titled pane that collapses and expands with its disclosure button, growing or shrinking
// its window by its own height. With an autosave name its state is kept in the user defaults
// under "TWInspectorView <name> isShown".
class TWInspectorView : public QWidget {
    Q_OBJECT
public:
    TWInspectorView(const QString& title, QWidget* content, const QString& autosaveName = {}, QWidget* parent = nullptr);

    bool isShown() const { return isShown_; }
    void setShown(bool shown);
    void toggleShown() { setShown(!isShown_); }
    void showAndNotify(bool notify);
    void hideAndNotify(bool notify);
    // Grows the window by `delta` pixels (shrinks when negative), its top edge kept.
    void changeWindowHeightBy(int delta);

    QString autosaveName() const { return autosaveName_; }
    void setAutosaveName(const QString& name) { autosaveName_ = name; }
    bool isInitiallyShown() const { return isInitiallyShown_; }
    void setInitiallyShown(bool shown) { isInitiallyShown_ = shown; }
    TWInspectorViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TWInspectorViewDelegate* delegate) { delegate_ = delegate; }
    QToolButton* disclosureButton() const { return disclosureButton_; }
    QWidget* content() const { return content_; }
    // The user-defaults key of a pane's state.
    static QString defaultsKey(const QString& autosaveName);

private:
    void post(const QString& name, void (TWInspectorViewDelegate::*method)(TWInspectorView*));

    QToolButton* disclosureButton_;
    QWidget* content_;
    QString autosaveName_;
    TWInspectorViewDelegate* delegate_ = nullptr;
    bool isInitiallyShown_ = true;
    bool isShown_ = true;
};

// A text field that grows in height to show all of its text, in steps of 14 pixels, and
// grows its pane's window with it.
class TWSelfExpandingTextField : public QWidget {
    Q_OBJECT
public:
    explicit TWSelfExpandingTextField(QWidget* parent = nullptr);
    void setInspectorView(TWInspectorView* view) { inspectorView_ = view; }
    void setStringValue(const QString& text);
    QString stringValue() const { return text_; }
    // The field's height for a laid-out text height: rounded up to a multiple of 14.
    static int heightForUsedHeight(double usedHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TWInspectorView* inspectorView_ = nullptr;
    QString text_;
    int measuredWidth_ = -1;
};
