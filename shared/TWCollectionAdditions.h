#pragma once

#include <QList>

namespace TWAdditions {

// Inserts all of `objects`, in order, starting at `index` (0..size of the list).
template <class T> void insertObjectsFromArray(QList<T>& list, const QList<T>& objects, qsizetype index) {
    list.reserve(list.size() + objects.size());
    for (qsizetype i = 0; i < objects.size(); ++i)
        list.insert(index + i, objects.at(i));
}

} // namespace TWAdditions
