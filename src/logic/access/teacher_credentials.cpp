// The teacher-app credentials: how login PINs and login numbers are drawn and checked.
#include "logic/access/teacher_credentials.h"

#include "utils/latin_digits.h"

#include <QRandomGenerator>
#include <QRegularExpression>

CredentialDigitSource systemCredentialDigitSource() {
    // QRandomGenerator::bounded excludes its upper bound, so highest + 1 makes the range
    // inclusive: (0, 9) draws 0 to 9.
    return [](int lowest, int highest) { return int(QRandomGenerator::system()->bounded(lowest, highest + 1)); };
}

QString drawLoginPin(const CredentialDigitSource& digits) {
    QString pin;
    for (int i = 0; i < 6; ++i)
        pin += QChar(u'0' + digits(0, 9));
    return pin;
}

QString drawLoginNumber(const CredentialDigitSource& digits) {
    // One draw in 1..9 and then eleven in 0..9 give twelve digits with no leading zero.
    QString number(QChar(u'0' + digits(1, 9)));
    for (int i = 0; i < 11; ++i)
        number += QChar(u'0' + digits(0, 9));
    return number;
}

bool isSixDigitPin(const QString& pin) {
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    return sixDigits.match(pin).hasMatch();
}

bool isLoginNumberInput(const QString& typed) {
    int digits = 0;
    // After latinDigits, each character is either an ASCII digit, which is counted, or one of
    // plus, space or dash; any other character rejects at once. Example: "+1 555-0100" counts 8
    // digits and passes.
    for (const QChar c : latinDigits(typed)) {
        if (c >= u'0' && c <= u'9')
            ++digits;
        else if (c != u'+' && c != u' ' && c != u'-')
            return false;
    }
    return digits <= kLoginNumberDigitsAtMost;
}
