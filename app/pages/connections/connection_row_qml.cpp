/*
 * Gives QML the texts of a connection row and a painted package icon. The text singleton unwraps
 * the record from a QVariant on each call and passes it to the shared text functions, measuring
 * ages to a moment that its own timer renews. The icon item leaves requests to m_state, which
 * calls back into showImage; decoding waits for paint, and the decoded image is kept until the
 * name or the image changes. Registration has to run before QML that uses these types is loaded.
 */
#include "pages/connections/connection_row_qml.h"

#include "pages/connections/connection_row.h"
#include "rules/connection_row_texts.h"

#include <QPainter>
#include <QQmlEngine>

namespace bw {

namespace {

TrackerInfo trackerOf(const QVariant &value)
{
    return value.canConvert<TrackerInfo>() ? value.value<TrackerInfo>() : TrackerInfo{};
}

} // namespace

ConnectionRowText::ConnectionRowText(QObject *parent)
    : QObject(parent), m_nowUs(clock().nowUs()), m_renewal(clock().periodic(kAgeRenewalMs, [this] {
          // Renewed before the signal goes out, so a binding that runs again on ageTick already
          // measures to the new moment.
          m_nowUs = clock().nowUs();
          ++m_ageTick;
          emit ageTickChanged();
      }))
{
}

ConnectionRowText::~ConnectionRowText() = default;

QString ConnectionRowText::targetText(const QVariant &tracker) const
{
    return connectionTargetText(trackerOf(tracker));
}

QString ConnectionRowText::processName(const QVariant &tracker) const
{
    return trackerOf(tracker).metadata.process;
}

QString ConnectionRowText::detailText(const QVariant &tracker, bool showTrafficTotals) const
{
    return connectionDetailText(ConnectionRowOptions{showTrafficTotals, m_nowUs}, trackerOf(tracker));
}

QStringList ConnectionRowText::chains(const QVariant &tracker) const
{
    return trackerOf(tracker).chains;
}

bool ConnectionRowText::processIconShown() const
{
    return connectionProcessIconShown();
}

PackageIconView::PackageIconView(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_state([this] { showImage(); }, [this] { return window() != nullptr && isVisible(); })
{
    setImplicitSize(42, 42);
    setAntialiasing(true);
}

void PackageIconView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // A view made without a name still counts its first request.
    if (m_state.requestCounter() == 0)
        setPackageName(m_state.packageName());
}

void PackageIconView::setPackageName(const QString &name)
{
    // An unchanged name is skipped only after a request has been counted; componentComplete relies
    // on this to make the first request with the name already held.
    if (m_state.requestCounter() != 0 && name == m_state.packageName())
        return;
    // Read before the state changes, so that imageChanged goes out here only if the new name makes
    // hasImage flip.
    const bool had = hasImage();
    m_state.setPackageName(name);
    m_decoded = QImage();
    m_decodeFailed = false;
    emit packageNameChanged();
    if (had != hasImage())
        emit imageChanged();
    update();
}

void PackageIconView::showImage()
{
    m_decoded = QImage();
    m_decodeFailed = false;
    emit imageChanged();
    update();
}

void PackageIconView::paint(QPainter *painter)
{
    const PackageIcon &image = m_state.image();
    // The failure flag keeps later repaints from decoding and reporting the same bytes again; a
    // new name or image clears it.
    if (!image || m_decodeFailed)
        return;
    if (m_decoded.isNull()) {
        m_decoded = QImage::fromData(*image);
        if (m_decoded.isNull()) {
            // Drawn as the empty box; the loader logs it once per package.
            m_decodeFailed = true;
            packageIconLoader().recordPackageIconRenderFailure(m_state.packageName(),
                                                               QStringLiteral("the image could not be decoded"));
            return;
        }
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(QRectF(0, 0, width(), height()), m_decoded);
}

void registerConnectionRowQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterType<PackageIconView>("Brindlewave", 1, 0, "PackageIconView");
    qmlRegisterSingletonType<ConnectionRowText>("Brindlewave", 1, 0, "ConnectionRowText",
                                                [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                    return new ConnectionRowText;
                                                });
}

} // namespace bw
