// The observer family: multi and single observables, plain and cascading flags, and the chain an
// effect builds from them (parameter -> group -> effect).
#include "fnd/util/NotificationFlag.h"
#include "fnd/util/NotificationFlagCascadeMulti.h"
#include "fnd/util/NotificationFlagCascadeSingle.h"
#include "fnd/util/ObservableMultiMixin.h"
#include "fnd/util/ObservableSingleMixin.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Records the order in which observers are updated and who the subject was.
class Recorder : public fnd::util::ObserverInterface
{
public:
    // Several recorders can share one vector, so the log shows the order across observers. It is
    // held by reference and must outlive them.
    Recorder(std::vector<int>& log, int id)
        : _log(log)
        , _id(id)
    {
    }
    fnd::util::ObservableInterface* _last_subject = nullptr;

protected:
    void do_update(fnd::util::ObservableInterface& subject) override
    {
        _log.push_back(_id);
        _last_subject = &subject;
    }

private:
    std::vector<int>& _log;
    int _id;
};

class MultiSubject : public fnd::util::ObservableMultiMixin
{
};

class SingleSubject : public fnd::util::ObservableSingleMixin
{
};

TEST(Observable, MultiKeepsOrderAndStoresEachObserverOnce)
{
    std::vector<int> log;
    Recorder a(log, 1), b(log, 2), c(log, 3);
    MultiSubject subject;
    subject.add_observer(a);
    subject.add_observer(b);
    subject.add_observer(a);
    subject.add_observer(c);
    subject.notify_observers();
    EXPECT_EQ(log, (std::vector<int> { 1, 2, 3 }));
    // The observer receives the interface base of the subject, so the address is compared after
    // the same conversion.
    EXPECT_EQ(a._last_subject, static_cast<fnd::util::ObservableInterface*>(&subject));

    log.clear();
    subject.remove_observer(a);
    subject.notify_observers();
    EXPECT_EQ(log, (std::vector<int> { 2, 3 })) << "added twice, stored once: one removal removes it";

    log.clear();
    // The recorder 1 is already gone here, so this second removal has to be harmless. Added again,
    // it goes behind 2, which gives { 2, 1 }.
    subject.remove_observer(a);
    subject.remove_observer(c);
    subject.add_observer(a);
    subject.notify_observers();
    EXPECT_EQ(log, (std::vector<int> { 2, 1 }));
}

TEST(Observable, SingleReplacesAndRemovesOnlyItsOwnObserver)
{
    std::vector<int> log;
    Recorder a(log, 1), b(log, 2);
    SingleSubject subject;
    // With no observer attached, a notification must simply do nothing.
    subject.notify_observers();
    EXPECT_TRUE(log.empty());
    subject.add_observer(a);
    // The single subject has one slot: b takes the place of a, and a is no longer updated.
    subject.add_observer(b);
    subject.notify_observers();
    EXPECT_EQ(log, (std::vector<int> { 2 }));
    subject.remove_observer(a);
    subject.notify_observers();
    EXPECT_EQ(log, (std::vector<int> { 2, 2 })) << "removing another observer keeps the current one";
    subject.remove_observer(b);
    subject.notify_observers();
    EXPECT_EQ(log, (std::vector<int> { 2, 2 }));
}

TEST(NotificationFlag, SetByUpdateOrSetClearedOnlyByReset)
{
    MultiSubject subject;
    fnd::util::NotificationFlag flag;
    // The flag is itself an observer, so attaching it is enough for a notification to raise it.
    subject.add_observer(flag);
    EXPECT_FALSE(flag.get_state());
    subject.notify_observers();
    EXPECT_TRUE(flag.get_state());
    // A second notification must not toggle the flag back.
    subject.notify_observers();
    EXPECT_TRUE(flag.get_state());
    flag.reset();
    EXPECT_FALSE(flag.get_state());
    flag.set();
    EXPECT_TRUE(flag.get_state());
}

TEST(NotificationFlag, CascadePassesEveryNotificationOn)
{
    std::vector<int> log;
    Recorder rec(log, 7);
    fnd::util::NotificationFlagCascadeSingle cascade;
    // A cascade flag plays both roles: it observes a subject and is a subject for the next
    // observer.
    cascade.add_observer(rec);
    cascade.set();
    cascade.set(); // already set: notifies again
    EXPECT_EQ(log.size(), 2u);
    cascade.reset();
    EXPECT_FALSE(cascade.get_state());
    EXPECT_EQ(log.size(), 2u) << "reset never notifies";
    MultiSubject subject;
    subject.add_observer(cascade);
    // An update coming from outside acts like set(): the state goes up and the notification is
    // passed on, making the third log entry.
    subject.notify_observers();
    EXPECT_TRUE(cascade.get_state());
    EXPECT_EQ(log.size(), 3u);
}

// The wiring of an effect: each parameter's multi flag is observed by its group flag, every group
// flag by the effect's main flag. Notifying a parameter raises its group and the main flag only.
TEST(NotificationFlag, EffectChainRaisesGroupAndMainFlags)
{
    fnd::util::NotificationFlagCascadeMulti param_flag[4];
    fnd::util::NotificationFlagCascadeSingle group_a, group_b;
    fnd::util::NotificationFlag main_flag;
    group_a.add_observer(main_flag);
    group_b.add_observer(main_flag);
    param_flag[0].add_observer(group_a);
    param_flag[1].add_observer(group_a);
    param_flag[2].add_observer(group_b);
    param_flag[3].add_observer(group_b);

    // Calling notify_observers() directly skips set(), so the groups hear of the change while the
    // parameter's own state stays down. Index 2 belongs to group_b.
    param_flag[2].notify_observers();
    EXPECT_FALSE(param_flag[2].get_state()) << "notifying leaves the parameter's own flag alone";
    EXPECT_FALSE(group_a.get_state());
    EXPECT_TRUE(group_b.get_state());
    EXPECT_TRUE(main_flag.get_state());

    // Each flag keeps its own state and a reset does not travel along the chain, so the main flag
    // and the group are lowered separately.
    main_flag.reset();
    group_b.reset();
    param_flag[0].notify_observers();
    EXPECT_TRUE(group_a.get_state());
    EXPECT_FALSE(group_b.get_state());
    EXPECT_TRUE(main_flag.get_state());

    // A multi cascade flag can also fan out to several groups.
    fnd::util::NotificationFlagCascadeMulti shared;
    shared.add_observer(group_a);
    shared.add_observer(group_b);
    group_a.reset();
    group_b.reset();
    main_flag.reset();
    // Unlike the direct notifications above, set() also raises the flag's own state. The main flag
    // is updated twice here, once through each group, which makes no difference to its state.
    shared.set();
    EXPECT_TRUE(shared.get_state());
    EXPECT_TRUE(group_a.get_state());
    EXPECT_TRUE(group_b.get_state());
    EXPECT_TRUE(main_flag.get_state());
}

} // namespace
