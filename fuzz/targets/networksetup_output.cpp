// What networksetup prints, as the app reads it: the service list, one
// service's proxy (switched on, or read whole), its automatic proxy URL, its DNS servers and the service
// order. The first byte picks the reader, the rest is the output. What reads
// is printed again the way networksetup prints it and reads the same.

#include "system_proxy/proxy_readers.h"
#include "system_proxy/system_dns.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size == 0)
        return 0;
    const QString output = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
    switch (data[0] % 5) {
    case 0: {
        const NetworkServiceList list = parseNetworkServiceList(output);
        BW_FUZZ_CHECK(enabledServiceNames(output) == list.enabled);
        QString printed = QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n");
        for (const QString &name : list.enabled) {
            BW_FUZZ_CHECK(!name.isEmpty() && name == name.trimmed() && !name.startsWith(QLatin1Char('*')));
            printed += name + QLatin1Char('\n');
        }
        for (const QString &name : list.disabled) {
            BW_FUZZ_CHECK(!name.isEmpty() && name == name.trimmed());
            printed += QLatin1Char('*') + name + QLatin1Char('\n');
        }
        const NetworkServiceList again = parseNetworkServiceList(printed);
        BW_FUZZ_CHECK(again.enabled == list.enabled && again.disabled == list.disabled);
        for (const QString &name : parseEnabledServices(output))
            BW_FUZZ_CHECK(!name.isEmpty() && !name.startsWith(QLatin1Char('*')));
        return 0;
    }
    case 1: {
        // Read whole, the setting is what the switched-on reader gives when it
        // is on, and prints back the way it reads.
        const ProxySlot slot = parseProxySlotOutput(output);
        BW_FUZZ_CHECK(slot.port >= 0 && slot.port < 65536);
        BW_FUZZ_CHECK(slot.server == slot.server.trimmed());
        const std::optional<ServiceProxySetting> proxy = parseGetProxyOutput(output);
        BW_FUZZ_CHECK(proxy.has_value() == (slot.enabled && slot.hasServer()));
        if (!slot.server.contains(QLatin1Char('\n'))) {
            const QString again = QStringLiteral("Enabled: ") + (slot.enabled ? QStringLiteral("Yes") : QStringLiteral("No")) +
                                  QStringLiteral("\nServer: ") + slot.server + QStringLiteral("\nPort: ") +
                                  QString::number(slot.port) + QLatin1Char('\n');
            BW_FUZZ_CHECK(parseProxySlotOutput(again) == slot);
        }
        if (!proxy)
            return 0;
        BW_FUZZ_CHECK(!proxy->host.isEmpty() && proxy->port > 0 && proxy->port < 65536);
        const QString printed = QStringLiteral("Enabled: Yes\nServer: ") + proxy->host + QStringLiteral("\nPort: ") +
                                QString::number(proxy->port) + QStringLiteral("\nAuthenticated Proxy Enabled: 0\n");
        BW_FUZZ_CHECK(parseGetProxyOutput(printed) == proxy);
        (void)formatServiceProxy(*proxy);
        return 0;
    }
    case 2: {
        const std::optional<QString> url = parseAutoProxyUrlOutput(output);
        if (!url)
            return 0;
        BW_FUZZ_CHECK(!url->isEmpty() && *url != QLatin1String("(null)"));
        BW_FUZZ_CHECK(parseAutoProxyUrlOutput(QStringLiteral("URL: ") + *url + QStringLiteral("\nEnabled: Yes\n")) == url);
        return 0;
    }
    case 3: {
        const QStringList servers = parseDnsServers(output);
        for (const QString &server : servers)
            BW_FUZZ_CHECK(!server.isEmpty() && server == server.trimmed());
        if (!servers.isEmpty())
            BW_FUZZ_CHECK(parseDnsServers(servers.join(QLatin1Char('\n'))) == servers);
        return 0;
    }
    default: {
        // The device is the output's first line, the service order the rest.
        const qsizetype cut = output.indexOf(QLatin1Char('\n'));
        const QString device = cut < 0 ? output : output.left(cut);
        const QString order = cut < 0 ? QString() : output.mid(cut + 1);
        const std::optional<QString> service = serviceForDevice(order, device);
        if (service)
            BW_FUZZ_CHECK(!service->isEmpty() && !device.isEmpty());
        if (!device.isEmpty() && !device.contains(QLatin1Char('\n')) && !device.contains(QLatin1Char(')'))) {
            const QString printed = QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n"
                                                   "(1) Wi-Fi Home\n(Hardware Port: Wi-Fi, Device: %1)\n\n"
                                                   "(2) Other\n(Hardware Port: Ethernet, Device: %1x)\n")
                                        .arg(device);
            BW_FUZZ_CHECK(serviceForDevice(printed, device) == QStringLiteral("Wi-Fi Home"));
        }
        return 0;
    }
    }
}
