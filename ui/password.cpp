#include "ui/password.h"

#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

#include "sheet/crypto/primitives.h"
#include "sheet/passwords.h"
#include "ui/dialogs.h"
#include "ui/rich_text.h"

namespace ui {

namespace {

// Overwrites a secret's characters before its memory goes back.
void wipe(QString& s) {
    s.fill(QLatin1Char(' '));
    s.clear();
}

// Wipes both copies however the loop ends (a stopped read throws through it).
struct Secret {
    QString typed;
    std::string utf8;
    ~Secret() {
        wipe(typed);
        sheet::crypto::wipe(utf8);
    }
};

}  // namespace

QString passwordTitle() { return QStringLiteral("输入密码"); }

QString passwordQuestion(const QString& path) {
    return QStringLiteral("文件“%1”有密码保护，请输入打开密码：").arg(esc(QFileInfo(path).fileName()));
}

QString wrongPasswordQuestion(const QString& path) {
    return QStringLiteral("密码不正确，请重新输入。<br/>") + passwordQuestion(path);
}

bool readWithPassword(QWidget* parent, const QString& path,
                      const std::function<bool(const std::string& password)>& read) {
    if (!read(std::string())) return true;
    Secret secret;
    for (bool wrong = false;; wrong = true) {
        const QString text = wrong ? wrongPasswordQuestion(path) : passwordQuestion(path);
        wipe(secret.typed);
        if (!dialogs().askPassword(parent, passwordTitle(), text, &secret.typed)) return false;
        sheet::crypto::wipe(secret.utf8);
        QByteArray bytes = secret.typed.toUtf8();
        secret.utf8.assign(bytes.constData(), std::size_t(bytes.size()));
        bytes.fill('\0');
        const bool needs = read(secret.utf8);
        if (!needs) return true;
    }
}

namespace {

// Empties a password field when its window is closed (a hide that the program asks for, not
// one the window system makes, as when minimising).
class ForgetOnClose : public QObject {
public:
    ForgetOnClose(QLineEdit* field, QWidget* window) : QObject(field), field_(field) {
        if (window) window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous() && field_) forgetPasswords(field_);
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QLineEdit> field_;
};

}  // namespace

void preparePasswordsField(QLineEdit* field, QWidget* window) {
    field->setEchoMode(QLineEdit::Password);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    new ForgetOnClose(field, window);
}

sheet::Passwords fieldPasswords(const QLineEdit* field) {
    // The field's own text is shared, not copied; only the UTF-8 copy needs wiping.
    QByteArray bytes = field->text().toUtf8();
    sheet::Passwords out =
        sheet::passwords_from_field(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    bytes.fill('\0');
    return out;
}

void forgetPasswords(QLineEdit* field) {
    const int n = field->text().size();
    if (n > 0) field->setText(QString(n, QLatin1Char(' ')));
    field->clear();
}

}  // namespace ui
