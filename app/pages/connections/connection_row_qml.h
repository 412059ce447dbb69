#pragma once

// The QML side of a connection row: its texts worked out of the record the
// list hands over (singleton "ConnectionRowText"), and the 42 x 42 package
// icon of its process slot ("PackageIconView").

#include "controls/package_icon_loader.h"
#include "platform/clock.h"

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QVariant>

#include <memory>

namespace bw {

// Ages ("刚刚", "2 分钟前") are measured to one moment, renewed every second:
// rows worked out at different times would otherwise disagree about
// connections that started together, and a row whose record did not change
// would keep its first age. A binding that reads ageTick is worked out again
// at each renewal.
class ConnectionRowText final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool processIconShown READ processIconShown CONSTANT)
    Q_PROPERTY(int ageTick READ ageTick NOTIFY ageTickChanged)

public:
    static constexpr qint64 kAgeRenewalMs = 1000;

    explicit ConnectionRowText(QObject *parent = nullptr);
    ~ConnectionRowText() override;

    // tracker: a TrackerInfo in a QVariant; anything else reads as an empty one.
    Q_INVOKABLE QString targetText(const QVariant &tracker) const;
    Q_INVOKABLE QString processName(const QVariant &tracker) const;
    Q_INVOKABLE QString detailText(const QVariant &tracker, bool showTrafficTotals) const;
    Q_INVOKABLE QStringList chains(const QVariant &tracker) const;
    bool processIconShown() const;
    int ageTick() const { return m_ageTick; }

signals:
    void ageTickChanged();

private:
    qint64 m_nowUs = 0;
    int m_ageTick = 0;
    std::unique_ptr<Timer> m_renewal;
};

class PackageIconView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString packageName READ packageName WRITE setPackageName NOTIFY packageNameChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(int requestCounter READ requestCounter NOTIFY packageNameChanged)

public:
    explicit PackageIconView(QQuickItem *parent = nullptr);

    QString packageName() const { return m_state.packageName(); }
    void setPackageName(const QString &name);
    bool hasImage() const { return m_state.image().has_value(); }
    int requestCounter() const { return int(m_state.requestCounter()); }

    void paint(QPainter *painter) override;

signals:
    void packageNameChanged();
    void imageChanged();

protected:
    void componentComplete() override;

private:
    void showImage();

    PackageIconViewState m_state;
    QImage m_decoded;
    bool m_decodeFailed = false;
};

// Registers both under "Brindlewave" 1.0; later calls do nothing.
void registerConnectionRowQmlTypes();

} // namespace bw
