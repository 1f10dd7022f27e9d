// Credential cipher, marked form, credential pieces, the mrp login rule and
// the gateway's settings (pure, plus the settings file checks).
#include <QTemporaryDir>
#include <QTest>

#include "gateway/cipher.h"
#include "gateway/connection.h"
#include "gateway/gateway_config.h"
#include "gateway/statement.h"
#include "gwfixture.h"
#include "platform/settings.h"

using namespace zuvo;

namespace {
// M and A of the cipher, shared by every call in these tests. They are the values the roundTrip
// comment works with.
const CipherConstants C{0x6B2D, 0x3A91};
// Digit 7 followed by MMDD gives 70424, and only its low 16 bits are kept (4888, as roundTrip
// checks).
const quint16 K = dayKey(7, QDate(2017, 4, 24));

// The whole marking path: encipher, then hex, then interleave fillers. f carries the letter/digit
// alternation from one call to the next.
QString markPlain(const QString& plain, quint16 key, FillerState& f) { return markHex(hexForm(encipher(plain, key, C)), f); }
QString unmarkPlain(const QString& marked, quint16 key) {
    bool ok = false;
    const QByteArray b = fromHex(unmark(marked), &ok);
    // A bad hex parse returns a text that no plain input equals, so it cannot pass as the empty
    // plain text.
    return ok ? decipher(b, key, C) : QStringLiteral("<not hex>");
}
}  // namespace

class TestGatewayCipher : public QObject {
    Q_OBJECT
private slots:
    void dayKeyValue_data() {
        QTest::addColumn<int>("digit");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("key");
        // Each key is the digit followed by MMDD, read as a decimal number and cut to 16 bits.
        // 70424 becomes 4888, 11231 fits as it is, and 90101 exceeds 65535 and wraps to 24565.
        QTest::newRow("7 0424") << 7 << QDate(2017, 4, 24) << (70424 & 0xFFFF);
        QTest::newRow("1 1231") << 1 << QDate(2020, 12, 31) << 11231;
        QTest::newRow("9 0101 wraps") << 9 << QDate(2021, 1, 1) << (90101 & 0xFFFF);
    }
    void dayKeyValue() {
        QFETCH(int, digit);
        QFETCH(QDate, date);
        QFETCH(int, key);
        QCOMPARE(int(dayKey(digit, date)), key);
    }

    // Each enciphered text is compared with the bytes the cipher's rule gives
    // when worked out on its own (key 70424 mod 2^16 = 4888, M 0x6B2D, A 0x3A91:
    // c = p XOR state>>8, state = (state + c) * M + A), then deciphered back.
    void roundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("expectedHex");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one") << "a" << "72";
        QTest::newRow("login") << "gwy_19103_bse" << "74591394C9D73B40D8642A0ACE";
        QTest::newRow("high bytes") << QString::fromLatin1("\xff\x01z") << "EC6A37";
    }
    void roundTrip() {
        QFETCH(QString, plain);
        QFETCH(QString, expectedHex);
        // Guards that the expected hex was worked out with this key.
        QCOMPARE(int(K), 4888);
        const QByteArray c = encipher(plain, K, C);
        // One enciphered byte for each character, so "login" has 13 bytes and 26 hex digits.
        QCOMPARE(c.size(), plain.size());
        const QString hex = hexForm(c);
        QCOMPARE(hex, expectedHex);
        bool ok = false;
        QCOMPARE(decipher(fromHex(hex, &ok), K, C), plain);
        QVERIFY(ok);
    }

    void fromHexRefuses_data() {
        QTest::addColumn<QString>("text");
        // Each row has to fail, including a sign or a blank that a general number parser could
        // accept.
        QTest::newRow("odd length") << "ABC";
        QTest::newRow("not hex") << "G1";
        QTest::newRow("sign") << "+1";
        QTest::newRow("blank") << " 1";
    }
    void fromHexRefuses() {
        QFETCH(QString, text);
        // ok starts true, so the check sees fromHex set it to false.
        bool ok = true;
        fromHex(text, &ok);
        QVERIFY(!ok);
    }

    void markedForm_data() {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << QString();
        QTest::newRow("1") << "x";
        QTest::newRow("12 base login") << "gwy_1910_bse";
        QTest::newRow("13") << "abcdefghijklm";
        QTest::newRow("20") << "abcdefghijklmnopqrst";
    }
    void markedForm() {
        QFETCH(QString, plain);
        FillerState f;
        const QString m = markPlain(plain, K, f);
        QVERIFY(m.startsWith("@RQN@"));
        // Five marker characters, then three for each plain character: two hex digits and one
        // filler. The 12-character login gives 41.
        QCOMPARE(m.size(), 5 + 3 * plain.size());
        const QString hex = hexForm(encipher(plain, K, C));
        QCOMPARE(unmark(m), hex);  // exactly the 2n hex digits
        // fillers at 2, 5, 8, ... after the marker; letter and digit alternate
        for (int j = 0; j < plain.size(); ++j) {
            const QChar filler = m.at(5 + 3 * j + 1);
            // i counts fillers by twos from 2. For even j the filler is the letter 'A'+i (j=0
            // gives 'C'). For odd j it is the last digit of i (j=1 gives '4', j=5 gives '2').
            // Letter fillers are checked only while i < 26.
            const int i = 2 * j + 2;
            if (j % 2 == 0) {
                if (i < 26) QCOMPARE(filler, QChar(u'A' + i));
            } else {
                const QString dec = QString::number(i);
                QCOMPARE(filler, dec.size() == 1 ? dec.at(0) : dec.at(1));
            }
        }
        QCOMPARE(unmarkPlain(m, K), plain);
    }

    void markerAloneIsEmpty() {
        // The marker alone unmarks to no hex digits, which decipher to the empty text.
        QCOMPARE(unmarkPlain("@RQN@", K), QString());
    }

    void alternationRunsOnIntoPassword() {
        FillerState f;
        // After a letter, a digit and a letter, the next filler is a digit.
        markPlain("abc", K, f);  // three fillers: letter, digit, letter
        QVERIFY(!f.nextIsLetter);
        // The counter starts again at i=2, but the alternation carries over. So the first filler
        // is the digit '2', not the letter 'C'.
        const QString pass = markPlain("xy", K, f);
        QCOMPARE(pass.at(6), QChar(u'2'));  // digit filler for i = 2
        QCOMPARE(pass.at(9), QChar(u'E'));  // then a letter filler for i = 4
    }

    void dayChangeBreaksMarkedText() {
        FillerState f;
        const QDate d(2017, 4, 24);
        const QString m = markPlain("gwy_1910_bse", dayKey(7, d), f);
        QCOMPARE(unmarkPlain(m, dayKey(7, d)), QString("gwy_1910_bse"));
        // The key depends on the date, so text marked on one day does not decode with the next
        // day's key.
        QVERIFY(unmarkPlain(m, dayKey(7, d.addDays(1))) != "gwy_1910_bse");
    }

    void credentialPieces_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<bool>("ok");
        // L turns an upper-case letter into lower case, and '_' must match itself. N turns a
        // letter into its place in the alphabet counted from 0, so B, J, K and D give 1, 9, 10 and
        // 3, written "19103".
        QTest::newRow("base login") << "LLL_NNNN_LLL" << "GWY_BJKD_BSE" << "gwy_19103_bse" << true;
        QTest::newRow("numbers 0 and 25") << "NN" << "AZ" << "025" << true;
        // A length mismatch, a lower-case input letter or an underscore out of place throws
        // invalid_argument.
        QTest::newRow("too short") << "LLL" << "AB" << "" << false;
        QTest::newRow("lower case letter") << "LL" << "Ab" << "" << false;
        QTest::newRow("underscore misplaced") << "L_L" << "AAA" << "" << false;
    }
    void credentialPieces() {
        QFETCH(QString, shape);
        QFETCH(QString, letters);
        QFETCH(QString, plain);
        QFETCH(bool, ok);
        if (ok) {
            QCOMPARE(assembleCredential(shape, letters), plain);
        } else {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, assembleCredential(shape, letters));
        }
    }

    void mrpLogin_data() {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("server");
        // The local list holds both the server's private and its public address, so the server
        // login applies whatever the host is.
        const QString both = "[10.0.0.5][192.168.77.20][198.51.100.20]";
        QTest::newRow("on server, any host") << both << "db.example" << true;
        QTest::newRow("on server, private") << both << "192.168.77.20" << true;
        // Away from the server, only the exact public address counts. A private address, a name or
        // a trailing part of the public address does not.
        QTest::newRow("elsewhere, public") << "[10.0.0.5]" << "198.51.100.20" << true;
        QTest::newRow("elsewhere, private") << "[10.0.0.5]" << "192.168.77.20" << false;
        QTest::newRow("only private locally") << "[192.168.77.20]" << "10.1.1.1" << false;
        QTest::newRow("name, not address") << "[10.0.0.5]" << "mrp-server" << false;
        QTest::newRow("tail of public") << "[10.0.0.5]" << "51.100.20" << false;
    }
    void mrpLogin() {
        QFETCH(QString, local);
        QFETCH(QString, host);
        QFETCH(bool, server);
        QCOMPARE(mrpUsesServerLogin(local, host, "192.168.77.20", "198.51.100.20"), server);
    }

    void exeName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exe");
        // The file name is lower-cased and ".exe" is added unless it already ends so, in any case.
        QTest::newRow("plain") << "/opt/x/hr_common_code" << "hr_common_code.exe";
        QTest::newRow("capitals") << "/opt/x/HR_Common_Code" << "hr_common_code.exe";
        QTest::newRow("has .exe") << "/opt/x/Prog.EXE" << "prog.exe";
    }
    void exeName() {
        QFETCH(QString, path);
        QFETCH(QString, exe);
        QCOMPARE(exeNameOf(path), exe);
    }

    void checkLetters_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("letter");
        const QString a = "QWERTYUIOPASDFGHJKLZXCVBNM";
        // The letter is picked by the name's length without ".exe", counted from 1. "a" takes the
        // first letter, 26 characters take the 26th, and 27 characters give no letter.
        QTest::newRow("1") << "a.exe" << "Q";
        QTest::newRow("26") << QString(26, 'x') + ".exe" << "M";
        QTest::newRow("27 has none") << QString(27, 'x') + ".exe" << "";
    }
    void checkLetters() {
        QFETCH(QString, exe);
        QFETCH(QString, letter);
        QCOMPARE(checkLetter("QWERTYUIOPASDFGHJKLZXCVBNM", exe), letter);
    }

    void tableLists_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("items");
        // Items are what follows each comma. Text before the first comma is dropped, no comma
        // gives no items, and a trailing comma gives an empty last item.
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("no comma") << QByteArray("ABCD") << QStringList();
        QTest::newRow("two") << QByteArray(",AB,CD") << QStringList{"AB", "CD"};
        QTest::newRow("trailing comma") << QByteArray(",AB,") << QStringList{"AB", ""};
        QTest::newRow("no leading comma") << QByteArray("xAB,CD") << QStringList{"AB", "CD"};
    }
    void tableLists() {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, items);
        QCOMPARE(tableListItems(list), items);
    }

    void tableListRoundTripAndNonHex() {
        const QStringList tokens{"[sel(zuvohr-hr_members)]", "[sel(zuvohr-hr_common_code)]"};
        const QByteArray list = encodeTableList(tokens, 0x2C5E, C);
        // Decoding gives the tokens joined together as Latin-1 bytes. A non-hex or odd-length item
        // throws.
        QCOMPARE(decodeTableList(list, 0x2C5E, C), tokens.join("").toLatin1());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, decodeTableList(",ZZ", 0x2C5E, C));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, decodeTableList(",ABC", 0x2C5E, C));
    }

    // The settings file: refused when a key is missing, a number is bad, a
    // credential does not fit its shape, or group/others may read it.
    void settingsRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");   // empty: drop the key
        QTest::addColumn<QString>("message");
        QTest::newRow("missing key") << "gateway/cipher_m" << "" << "lacks the key gateway/cipher_m";
        QTest::newRow("bad number") << "gateway/table_list_key" << "0xZZ" << "gateway/table_list_key is not a number";
        QTest::newRow("out of range") << "gateway/cipher_a" << "70000" << "gateway/cipher_a is not a 16-bit value";
        QTest::newRow("credential shape") << "credentials/base_login" << "GWY_BJKD_BS" << "credentials/base_login has 11 pieces";
        QTest::newRow("short alphabet") << "gateway/check_alphabet" << "ABC" << "check_alphabet needs 26 letters";
        QTest::newRow("missing group key") << "scheduler/group2_programs" << "" << "lacks the key scheduler/group2_programs";
        QTest::newRow("port zero") << "gateway/port" << "0" << "gateway/port is not a port number";
        QTest::newRow("port too high") << "gateway/port" << "65536" << "gateway/port is not a port number";
        QTest::newRow("port not a number") << "gateway/port" << "33o6" << "gateway/port is not a number";
    }
    void settingsRefused() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("gateway.ini");
        // An empty value drops the key, and any other value replaces it.
        if (value.isEmpty()) gwtest::writeSettings(path, {}, {key});
        else gwtest::writeSettings(path, {{key, value}});
        gwtest::useSettings(path);
        try {
            // gatewayConfig() has to throw SettingsError for every row.
            gatewayConfig();
            QFAIL("settings accepted");
        } catch (const SettingsError& e) {
            QVERIFY2(QString(e.what()).contains(message), e.what());
            // The message must not repeat the credential's letters.
            QVERIFY(!QString(e.what()).contains("GWY_BJKD_BS"));  // letters never shown
        }
        // Points the process back at the run's own settings for the tests that follow.
        gwtest::useSettings({});
    }

    // The servers' port: the settings' gateway/port, ZUVO_DB_PORT over it,
    // 3306 when neither names one.
    void portFromSettings_data() {
        QTest::addColumn<QString>("settingsPort");  // empty: no port key
        QTest::addColumn<QByteArray>("envPort");     // empty: unset
        QTest::addColumn<int>("port");
        QTest::newRow("settings") << "4406" << QByteArray() << 4406;
        QTest::newRow("environment over settings") << "4406" << QByteArray("5507") << 5507;
        QTest::newRow("neither") << "" << QByteArray() << 3306;
    }
    void portFromSettings() {
        QFETCH(QString, settingsPort);
        QFETCH(QByteArray, envPort);
        QFETCH(int, port);
        QTemporaryDir dir;
        const QString path = dir.filePath("gateway.ini");
        if (settingsPort.isEmpty()) gwtest::writeSettings(path, {}, {"gateway/port"});
        else gwtest::writeSettings(path, {{"gateway/port", settingsPort}});
        gwtest::useSettings(path);
        // The server port is put back and the settings restored before QCOMPARE. A failed
        // comparison returns at once and would otherwise leave them changed.
        const QByteArray serverPort = qgetenv("ZUVO_DB_PORT");
        if (envPort.isEmpty()) qunsetenv("ZUVO_DB_PORT");
        else qputenv("ZUVO_DB_PORT", envPort);
        // The port is fixed when the connection is built, so the environment has to be set first.
        const int made = ZConnection(QStringLiteral("port")).port;
        qputenv("ZUVO_DB_PORT", serverPort);
        gwtest::useSettings({});
        QCOMPARE(made, port);
    }

    void settingsOpenToOthersRefused() {
        QTemporaryDir dir;
        const QString path = gwtest::writeSettings(dir.filePath("gateway.ini"), {});
        // Adding read access for the group is enough to make the file refused.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        gwtest::useSettings(path);
        QVERIFY_THROWS_EXCEPTION(SettingsError, gatewayConfig());
        gwtest::useSettings({});
        // Shows that the run's own file loads again after the refusal.
        QCOMPARE(gatewayConfig().primaryServer, QString("127.0.0.1"));
    }

    void writeHostRedirect_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("writeHost");
        // Listed private and public hosts map to their write host, by the rows here. A host that
        // is not listed comes back unchanged, even when it is a prefix of a listed address, so
        // matching is by whole address.
        QTest::newRow("private four") << "192.168.77.23" << "192.168.77.20";
        QTest::newRow("public four") << "198.51.100.21" << "198.51.100.20";
        QTest::newRow("further private") << "192.168.77.25" << "192.168.77.26";
        QTest::newRow("further public") << "198.51.100.25" << "198.51.100.26";
        QTest::newRow("other") << "127.0.0.1" << "127.0.0.1";
        QTest::newRow("prefix of a listed one") << "192.168.77.2" << "192.168.77.2";
    }
    void writeHostRedirect() {
        QFETCH(QString, host);
        QFETCH(QString, writeHost);
        QCOMPARE(gatewayConfig().writeHostFor(host), writeHost);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestGatewayCipher)
#include "test_gateway_cipher.moc"
