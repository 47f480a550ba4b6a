#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "app/shell/TWDecorativeViews.h"

class QLabel;
class QProgressBar;
class TWCopyOperation;

// A 1-point grey line directly above a row.
class TWCopyOperationSeparatorView : public QWidget {
public:
    explicit TWCopyOperationSeparatorView(QWidget* parent = nullptr);
    static int separatorViewHeight() { return 1; }
};

// A row's background: 400x68, white or the alternate colour; the separator above it, if any.
class TWCopyOperationView : public QWidget {
    Q_OBJECT
public:
    explicit TWCopyOperationView(unsigned colorType, qint64 tag, QWidget* parent = nullptr);
    static QSize copyOperationViewSize() { return {400, 68}; }
    unsigned colorType() const;
    void setColorType(unsigned colorType);
    void switchColorType() { setColorType(colorType() == 0 ? 1 : 0); }
    QColor backgroundColor() const;
    qint64 tag() const { return tag_; }
    TWCopyOperationSeparatorView* separatorView() const { return separator_; }
    void setSeparatorView(TWCopyOperationSeparatorView* separator) { separator_ = separator; }
    QString description() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QMutex colorLock_;
    unsigned colorType_;
    qint64 tag_;
    TWCopyOperationSeparatorView* separator_ = nullptr;
};

// A row: the operation's icon, message, informative text, progress and stop button.
class TWCopyOperationViewController : public QObject, public TWRolloverButtonDelegate {
    Q_OBJECT
public:
    TWCopyOperationViewController(unsigned colorType, qint64 tag);
    ~TWCopyOperationViewController() override;
    TWCopyOperationView* view() const { return view_; }
    qint64 tag() const { return tag_; }
    void setRepresentedObject(TWCopyOperation* operation);
    TWCopyOperation* representedObject() const { return operation_; }

    void mouseDidEnterRolloverButton(TWRolloverButton* button) override;
    void mouseDidExitRolloverButton(TWRolloverButton* button) override;
    void stop();

    // The shown texts and progress (tests and screenshots).
    QLabel* messageField() const { return message_; }
    QLabel* informativeField() const { return informative_; }
    QProgressBar* progressIndicator() const { return progress_; }
    TWRolloverButton* stopButton() const { return stopButton_; }

private:
    void refresh();

    qint64 tag_;
    QPointer<TWCopyOperation> operation_;
    TWCopyOperationView* view_;
    QLabel* icon_;
    QLabel* message_;
    QLabel* informative_;
    QProgressBar* progress_;
    TWRolloverButton* stopButton_;
};

// The rows, stacked from the bottom up: the newest on top, a separator between neighbours.
class TWCopyOperationContentView : public QWidget {
public:
    explicit TWCopyOperationContentView(QWidget* parent = nullptr);
    void addCopyOperationView(TWCopyOperationView* view);
    void removeCopyOperationView(TWCopyOperationView* view);
    // Rows from the top down.
    QList<TWCopyOperationView*> rows() const;
    QSize contentSize() const;

private:
    void layoutRows();
    mutable QMutex lock_;
    QMap<qint64, TWCopyOperationView*> viewsAndTags_;
};
