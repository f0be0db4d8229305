/*
 * Holds a table of possible PowerShell outputs and the check that runs the parser on one row of
 * it. The first function belongs in a test's _data function, the second in the test itself, since
 * it fetches the current row by column name. A row either expects both sums or expects no answer
 * at all; there is no partial result.
 */
#pragma once

#include "counter_pair_to_string.h"
#include "powershell_source.h"

#include <QByteArray>
#include <QTest>

#include <limits>

// What PowerShell may print for the query, and the counters each gives (or none): the rows of
// the PowerShell tests' answers tables, on every platform. Columns: output, answered, received,
// sent.
inline void addPowerShellAnswerRows()
{
    const QByteArray OneAdapter = R"({"ReceivedBytes": 1, "SentBytes": 2})";
    // Each row below must supply its values in this order and with exactly these types, which is
    // why the numbers are written as qint64(...).
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("sent");

    constexpr qint64 max = std::numeric_limits<qint64>::max();

    QTest::addRow("one adapter, an object") << OneAdapter << true << qint64(1) << qint64(2);
    // Received is 1000000000000 + 30 + 5 = 1000000000035 and sent is 200 + 0 + 4000 = 4200. The
    // first figure does not fit in 32 bits, and the text has line ends of carriage return and line
    // feed.
    QTest::addRow("three adapters as PowerShell prints them, summed")
        << QByteArray("[\r\n"
                      "    {\r\n"
                      "        \"ReceivedBytes\":  1000000000000,\r\n"
                      "        \"SentBytes\":  200\r\n"
                      "    },\r\n"
                      "    {\r\n"
                      "        \"ReceivedBytes\":  30,\r\n"
                      "        \"SentBytes\":  0\r\n"
                      "    },\r\n"
                      "    {\r\n"
                      "        \"ReceivedBytes\":  5,\r\n"
                      "        \"SentBytes\":  4000\r\n"
                      "    }\r\n"
                      "]\r\n")
        << true << qint64(1000000000035) << qint64(4200);
    // No adapter is a valid answer of zero, unlike no output, which is no answer.
    QTest::addRow("empty array sums to zero") << QByteArray("[]") << true << qint64(0) << qint64(0);
    QTest::addRow("no output") << QByteArray() << false << qint64(0) << qint64(0);
    QTest::addRow("white space only")
        << QByteArray(" \r\n\t\r\n") << false << qint64(0) << qint64(0);
    QTest::addRow("not JSON")
        << QByteArray("Get-NetAdapterStatistics : The term 'Get-NetAdapterStatistics' is "
                      "not recognized\r\n")
        << false << qint64(0) << qint64(0);
    QTest::addRow("a bare number") << QByteArray("42") << false << qint64(0) << qint64(0);
    QTest::addRow("missing SentBytes")
        << QByteArray(R"({"ReceivedBytes": 1})") << false << qint64(0) << qint64(0);
    QTest::addRow("ReceivedBytes a string")
        << QByteArray(R"({"ReceivedBytes": "1", "SentBytes": 2})") << false << qint64(0)
        << qint64(0);
    QTest::addRow("SentBytes null") << QByteArray(R"({"ReceivedBytes": 1, "SentBytes": null})")
                                    << false << qint64(0) << qint64(0);
    // One bad element discards the whole answer, although the first element alone would give 1 and
    // 2.
    QTest::addRow("array element not an object")
        << QByteArray(R"([{"ReceivedBytes": 1, "SentBytes": 2}, 3])") << false << qint64(0)
        << qint64(0);
    // Each number is cut before adding: 10 + 1 = 11 and 0 + 2 = 2. Adding first would give 12 and
    // 3.
    QTest::addRow("fractions truncated toward zero before summing")
        << QByteArray(R"([{"ReceivedBytes": 10.9, "SentBytes": 0.5},)"
                      R"( {"ReceivedBytes": 1.9, "SentBytes": 2.999}])")
        << true << qint64(11) << qint64(2);
    // Minus 1.5 becomes -1, where rounding down would give -2. The 1e3 shows that exponent
    // notation is accepted when the value fits.
    QTest::addRow("negative fraction truncated toward zero")
        << QByteArray(R"({"ReceivedBytes": -1.5, "SentBytes": 1e3})") << true << qint64(-1)
        << qint64(1000);
    // A double cannot hold this value and would round it up to 2^63, so a parser that goes through
    // double fails here.
    QTest::addRow("largest 64-bit value kept exactly")
        << QByteArray(R"({"ReceivedBytes": 9223372036854775807, "SentBytes": 0})") << true << max
        << qint64(0);
    // One more than the largest qint64: the answer is dropped, not clamped to max.
    QTest::addRow("number above the 64-bit range")
        << QByteArray(R"({"ReceivedBytes": 9223372036854775808, "SentBytes": 0})") << false
        << qint64(0) << qint64(0);
    QTest::addRow("number below the 64-bit range")
        << QByteArray(R"({"ReceivedBytes": 0, "SentBytes": -9223372036854775809})") << false
        << qint64(0) << qint64(0);
    QTest::addRow("huge exponent") << QByteArray(R"({"ReceivedBytes": 1e300, "SentBytes": 0})")
                                   << false << qint64(0) << qint64(0);
    // The total lands exactly on max, so an overflow check must still let it through.
    QTest::addRow("sum reaching the largest 64-bit value")
        << QByteArray(R"([{"ReceivedBytes": 9223372036854775806, "SentBytes": 0},)"
                      R"( {"ReceivedBytes": 1, "SentBytes": 0}])")
        << true << max << qint64(0);
    // One more than max in the sent column: the result is no answer, neither a wrapped nor a
    // clamped sum.
    QTest::addRow("sum that would overflow")
        << QByteArray(R"([{"ReceivedBytes": 0, "SentBytes": 9223372036854775807},)"
                      R"( {"ReceivedBytes": 0, "SentBytes": 1}])")
        << false << qint64(0) << qint64(0);
}

// The check of a row of those tables against the parser alone.
inline void compareParsedPowerShellAnswer()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, answered);
    QFETCH(qint64, received);
    QFETCH(qint64, sent);

    const auto pair = PowerShellSource::parseAnswer(output);
    // Compared first because QCOMPARE leaves the function on a mismatch, so the pair is
    // dereferenced only when it exists. In unanswered rows the zeros are not compared.
    QCOMPARE(pair.has_value(), answered);
    if (answered)
        QCOMPARE(*pair, (CounterPair{received, sent}));
}
