#pragma once

#include <QWidget>

#include "app/shell/TWFileSizeFormatter.h"

// The status bar at the bottom of document windows: "3 of 12 selected, 1.2 GB available".
class TWBottomBar : public QWidget {
    Q_OBJECT
public:
    explicit TWBottomBar(QWidget* parent = nullptr);

    void setSelectedIndexes(qsizetype selectedCount, quint64 totalCount, quint64 freeSpace);
    QString text() const; // what the bar shows
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qsizetype selectedCount_ = 0;
    quint64 totalCount_ = 0;
    quint64 freeSpace_ = 0;
    TWFileSizeFormatter formatter_;
};
