// SPDX-License-Identifier: MIT
// The focus watcher: listens to the accessibility bus's focus events (an object's "focused"
// state turning on or off, and the older Focus event), asks the newly focused object for its
// role and states without waiting for the answer, and keeps the verdict in one atomic value
// that the keyboard tap reads. Until a verdict is in, the answer is unknown, or the verdict
// last found for the same object (a file manager's rename field is often the same object each
// time it comes up), which the object's answer then confirms or corrects. Whoever asked is told
// of every change, from the event loop, right after the event that made it.
#include "platform/FocusedField.h"
#include "platform/linux/AtspiBus.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QObject>

#include <QMetaObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString kObjectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
const QString kFocusEvents = QStringLiteral("org.a11y.atspi.Event.Focus");
// After a failed start, the next try waits this long, so a desktop without an accessibility
// bus is not asked again on every poll.
constexpr int kRetryMilliseconds = 5000;

class AtspiFocusWatch final : public QObject, public PKWFocusedFieldPort {
    Q_OBJECT

public:
    void followFocus() override
    {
        if (_following && _bus.connection().isConnected()) {
            return;
        }
        _following = false;
        if (_answer.exchange(PKWFocusedField::unknown, std::memory_order_relaxed) !=
                PKWFocusedField::unknown ||
            !_byApplication.empty()) {
            tellOfChange();
        }
        _byApplication.clear();
        _verdicts.clear();
        // Objects of a bus that went away mean nothing on the next one (unique names start
        // again there), and answers still on their way from it are dropped.
        _focused = {};
        _focusedPid = 0;
        ++_generation;
        if (!_retry.hasExpired()) {
            return;
        }
        _retry.setRemainingTime(kRetryMilliseconds);
        if (!_bus.connect()) {
            return;
        }
        QDBusConnection &connection = _bus.connection();
        const bool listening =
            connection.connect(QString(), QString(), kObjectEvents, QStringLiteral("StateChanged"),
                               {QStringLiteral("focused")}, QString(), this,
                               SLOT(stateChanged(QDBusMessage))) &&
            connection.connect(QString(), QString(), kFocusEvents, QStringLiteral("Focus"), this,
                               SLOT(focusEvent(QDBusMessage)));
        if (!listening) {
            return;
        }
        _bus.registerEvents({"object:state-changed:focused", "focus:"});
        _following = true;
    }

    PKWFocusedField focusedField() const override
    {
        return _answer.load(std::memory_order_relaxed);
    }

    void setAnswerChanged(std::function<void()> changed) override { _changed = std::move(changed); }

    PKWFocusedField focusedFieldOf(std::uint32_t pid) const override
    {
        // Read where the events are handled (the main thread, as the tap's callback): no lock.
        for (const auto &[application, answer] : _byApplication) {
            if (application == pid) {
                return answer;
            }
        }
        return PKWFocusedField::unknown;
    }

private slots:
    void stateChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() < 2 || arguments.at(0).toString() != QStringLiteral("focused")) {
            return;
        }
        const PKWAtspiObject object{message.service(), message.path()};
        if (arguments.at(1).toInt() != 0) {
            focusMovedTo(object);
        } else if (object == _focused) {
            // The focus left for somewhere the bus may never tell of (another application's
            // window without accessibility): no text field holds it any more.
            _focused = {};
            ++_generation;
            settle(PKWFocusedField::other);
        }
    }

    void focusEvent(const QDBusMessage &message)
    {
        focusMovedTo(PKWAtspiObject{message.service(), message.path()});
    }

private:
    void focusMovedTo(const PKWAtspiObject &object)
    {
        if (object == _focused &&
            _answer.load(std::memory_order_relaxed) != PKWFocusedField::unknown) {
            return;  // the same focus told twice (state change and Focus event)
        }
        _focused = object;
        // Known from the bus itself and kept: one quick call per application at most.
        _focusedPid = _bus.processOf(object.service).value_or(0);
        const std::uint64_t generation = ++_generation;
        // Until the object has answered, what it was found to be before, else the usual rule.
        settle(verdictOf(object));
        auto role = std::make_shared<std::optional<std::uint32_t>>();
        auto states = std::make_shared<std::optional<PKWAtspiStates>>();
        auto pending = std::make_shared<int>(2);
        const auto answered = [this, object, generation, role, states, pending] {
            if (--*pending != 0 || generation != _generation) {
                return;
            }
            if (!*role || !*states) {
                // The object is gone or did not answer: unknown.
                forget(object);
                settle(PKWFocusedField::unknown);
                return;
            }
            const bool editable = (*states)->has(kPKWAtspiStateEditable);
            if (**role == kPKWAtspiRoleComboBox && !PKWIsEditableTextField(**role, editable)) {
                judgeComboBox(object, generation);
                return;
            }
            const PKWFocusedField verdict = PKWIsEditableTextField(**role, editable)
                                                ? PKWFocusedField::editableText
                                                : PKWFocusedField::other;
            remember(object, verdict);
            settle(verdict);
        };
        ask(object, QStringLiteral("GetRole"), [role, settle = answered](const QVariant &value) {
            bool ok = false;
            const std::uint32_t number = value.toUInt(&ok);
            if (value.isValid() && ok) {
                *role = number;
            }
            settle();
        });
        ask(object, QStringLiteral("GetState"), [states, settle = answered](const QVariant &value) {
            *states = PKWAtspiBus::statesFrom(value);
            settle();
        });
    }

    // Qt's editable combo box is its line edit's focus proxy: the focus is told for the combo
    // box (Dolphin's location bar), and the text typed into it goes to a child, an editable
    // text. A combo box with such a child is a text field; one without (a drop-down list) is not.
    void judgeComboBox(const PKWAtspiObject &object, std::uint64_t generation)
    {
        ask(object, QStringLiteral("GetChildren"),
            [this, object, generation](const QVariant &value) {
                if (generation != _generation) {
                    return;
                }
                std::vector<PKWAtspiObject> children = PKWAtspiBus::objectsFrom(value);
                if (children.size() > kComboBoxChildrenAsked) {
                    children.resize(kComboBoxChildrenAsked);
                }
                if (children.empty()) {
                    remember(object, PKWFocusedField::other);
                    settle(PKWFocusedField::other);
                    return;
                }
                struct Answers {
                    std::size_t pending = 0;
                    bool textField = false;
                    std::vector<std::optional<std::uint32_t>> roles;
                    std::vector<std::optional<PKWAtspiStates>> states;
                };
                auto answers = std::make_shared<Answers>();
                answers->pending = 2 * children.size();
                answers->roles.resize(children.size());
                answers->states.resize(children.size());
                const auto answered = [this, object, generation, answers](std::size_t index) {
                    const std::optional<std::uint32_t> &role = answers->roles[index];
                    const std::optional<PKWAtspiStates> &states = answers->states[index];
                    if (role && states &&
                        PKWIsEditableTextField(*role, states->has(kPKWAtspiStateEditable))) {
                        answers->textField = true;
                    }
                    if (--answers->pending != 0 || generation != _generation) {
                        return;
                    }
                    const PKWFocusedField verdict =
                        answers->textField ? PKWFocusedField::editableText : PKWFocusedField::other;
                    remember(object, verdict);
                    settle(verdict);
                };
                for (std::size_t i = 0; i < children.size(); ++i) {
                    ask(children[i], QStringLiteral("GetRole"),
                        [answers, answered, i](const QVariant &role) {
                            bool ok = false;
                            const std::uint32_t number = role.toUInt(&ok);
                            if (role.isValid() && ok) {
                                answers->roles[i] = number;
                            }
                            answered(i);
                        });
                    ask(children[i], QStringLiteral("GetState"),
                        [answers, answered, i](const QVariant &states) {
                            answers->states[i] = PKWAtspiBus::statesFrom(states);
                            answered(i);
                        });
                }
            });
    }
    // The answer for the focused object, for its application too.
    void settle(PKWFocusedField answer)
    {
        bool changed = _answer.exchange(answer, std::memory_order_relaxed) != answer;
        if (_focusedPid != 0) {
            changed |= keepFor(_focusedPid, answer);
        }
        if (changed) {
            tellOfChange();
        }
    }

    // Keeps answer as the application's; true when that changed it.
    bool keepFor(std::uint32_t pid, PKWFocusedField answer)
    {
        for (auto &[application, kept] : _byApplication) {
            if (application == pid) {
                return std::exchange(kept, answer) != answer;
            }
        }
        // A few applications are enough: the oldest goes.
        if (_byApplication.size() >= kApplicationsKept) {
            _byApplication.erase(_byApplication.begin());
        }
        _byApplication.emplace_back(pid, answer);
        return answer != PKWFocusedField::unknown;
    }

    // Once per turn of the event loop, after the event at hand has been dealt with (the one
    // told may look at the answers and at the bus).
    void tellOfChange()
    {
        if (!_changed || _tellingQueued) {
            return;
        }
        _tellingQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _tellingQueued = false;
                if (_changed) {
                    // A copy: the one told may set another.
                    const std::function<void()> changed = _changed;
                    changed();
                }
            },
            Qt::QueuedConnection);
    }

    PKWFocusedField verdictOf(const PKWAtspiObject &object) const
    {
        for (const auto &[known, verdict] : _verdicts) {
            if (known == object) {
                return verdict;
            }
        }
        return PKWFocusedField::unknown;
    }

    void remember(const PKWAtspiObject &object, PKWFocusedField verdict)
    {
        forget(object);
        if (_verdicts.size() >= kVerdictsKept) {
            _verdicts.erase(_verdicts.begin());
        }
        _verdicts.emplace_back(object, verdict);
    }

    void forget(const PKWAtspiObject &object)
    {
        std::erase_if(_verdicts, [&](const auto &entry) { return entry.first == object; });
    }

    template <typename Answer>
    void ask(const PKWAtspiObject &object, const QString &method, Answer answer)
    {
        const QDBusMessage call = QDBusMessage::createMethodCall(object.service, object.path,
                                                                 kPKWAtspiAccessible, method);
        auto *watcher = new QDBusPendingCallWatcher(
            _bus.connection().asyncCall(call, PKWAtspiBus::kCallTimeoutMilliseconds), this);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, answer](QDBusPendingCallWatcher *) {
                const QDBusMessage reply = watcher->reply();
                answer(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                           ? reply.arguments().front()
                           : QVariant());
                watcher->deleteLater();
            });
    }

    PKWAtspiBus _bus;
    bool _following = false;
    QDeadlineTimer _retry{0};
    static constexpr std::size_t kApplicationsKept = 16;
    // A combo box has a list and an editor; a few more children are looked at, no more.
    static constexpr std::size_t kComboBoxChildrenAsked = 4;
    // The objects last focused, with what they were found to be.
    static constexpr std::size_t kVerdictsKept = 64;
    std::vector<std::pair<PKWAtspiObject, PKWFocusedField>> _verdicts;
    std::function<void()> _changed;
    bool _tellingQueued = false;

    PKWAtspiObject _focused;
    std::uint32_t _focusedPid = 0;
    std::vector<std::pair<std::uint32_t, PKWFocusedField>> _byApplication;
    std::uint64_t _generation = 0;
    std::atomic<PKWFocusedField> _answer{PKWFocusedField::unknown};
};

std::unique_ptr<AtspiFocusWatch> &systemFocusWatch()
{
    static std::unique_ptr<AtspiFocusWatch> watch;
    return watch;
}

}  // namespace

bool PKWIsEditableTextField(std::uint32_t atspiRole, bool editable)
{
    if (!editable) {
        return false;
    }
    switch (atspiRole) {
        case 40:  // password text
        case 60:  // terminal
        case 61:  // text
        case 73:  // paragraph
        case 76:  // autocomplete
        case 77:  // editbar
        case 79:  // entry
            return true;
        default: return false;
    }
}

PKWFocusedFieldPort &PKWSystemFocusedField()
{
    std::unique_ptr<AtspiFocusWatch> &watch = systemFocusWatch();
    if (!watch) {
        watch = std::make_unique<AtspiFocusWatch>();
        // Its bus connection goes with the application, not after it.
        qAddPostRoutine([] { systemFocusWatch().reset(); });
    }
    return *watch;
}

#include "AtspiFocusWatch.moc"
