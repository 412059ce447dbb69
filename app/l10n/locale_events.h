#pragma once

#include <QObject>

namespace bw {

// Tells screens that a locale load completed, so texts they show can be asked
// for again. One process-wide instance.
class LocaleEvents final : public QObject
{
    Q_OBJECT

public:
    static LocaleEvents &instance();

signals:
    void loaded();

private:
    LocaleEvents() = default;
    Q_DISABLE_COPY_MOVE(LocaleEvents)
};

} // namespace bw
