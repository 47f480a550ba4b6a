#pragma once

#include <QTableView>

// What a table's delegate or model implements to take the reveal command.
class TWRevealTarget {
public:
    virtual ~TWRevealTarget() = default;
    virtual void revealInFinder() = 0;
};

// A table whose right click (or control click) first selects the row under the pointer, and
// which forwards the reveal command to its delegate object or else its model.
class TWTableView : public QTableView {
    Q_OBJECT
public:
    explicit TWTableView(QWidget* parent = nullptr);

    void setDelegateObject(QObject* delegate) { delegateObject_ = delegate; }
    // Whether the reveal command has a taker (its menu item is enabled exactly then).
    bool canRevealInFinder() const { return revealTarget() != nullptr; }
    QAction* revealAction() const { return revealAction_; }

public slots:
    void revealInFinder();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void selectForContextClick(const QPoint& position);
    TWRevealTarget* revealTarget() const;
    QObject* delegateObject_ = nullptr;
    QAction* revealAction_ = nullptr;
};
