#pragma once

// The text metrics of the current root build: a measurer of line heights and a
// scale record with its colour cache. The root builder makes both anew on
// every build, so nothing cached outlives a change of scale or theme.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace bw {

// A size that follows half of the text scale's deviation from 1: charts'
// labels and the dashboard's texts grow and shrink by this one rule.
inline double scaledTextFactor(double size, double textScale)
{
    return size * ((textScale - 1) * 0.5 + 1);
}

struct TextMeasurer
{
    // The view the measurements belong to; gone with it.
    QPointer<QObject> context;
    double textScale = 1.0;
    // Measured heights by name.
    QHash<QString, double> cache;
};

struct ScaleRecord
{
    QPointer<QObject> context;
    double textScale = 1.0;
    // Derived colours (ARGB) by name.
    QHash<QString, quint32> colorCache;
};

} // namespace bw
