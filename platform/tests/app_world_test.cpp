/*
 * Exercises the entity world through its public calls: ids, queries, deferred commands, the
 * parent/child hierarchy, propagation, events and resources. Tests work on a fresh World, so
 * entity counts and query sizes are exact. Direct calls on World take effect at once, while
 * changes queued through Commands or a CommandQueue show only after flush(), so assertions sit on
 * both sides of that call. Propagation is a separate step too: entities are linked first, then a
 * propagate function runs, then the derived components are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/app/app.hpp"

namespace {

using namespace platform::app;

// Serves as a component and, in some tests, as a resource looked up by type. The default x of 0 is
// the value init_resource<Pos>() is expected to produce.
struct Pos {
  int x = 0;
};
struct Vel {
  int dx = 0;
};
struct Tag {};
struct Name {
  std::string text;
};

TEST(AppWorld, DespawnedIdDoesNotAliasReusedSlot) {
  World world;
  Entity a = world.spawn(Pos{1});
  ASSERT_TRUE(world.despawn(a));
  Entity b = world.spawn(Pos{2});
  // The freed index is handed out again, so an id has to differ in more than its index: b shares
  // a's index and still compares unequal.
  EXPECT_EQ(b.index, a.index);
  EXPECT_NE(b, a);
  EXPECT_FALSE(world.is_alive(a));
  EXPECT_EQ(world.get<Pos>(a), nullptr);
  // If only the index were checked, this Vel would land on b; the has<Vel>(b) check below would
  // catch it.
  EXPECT_FALSE(world.insert(a, Vel{5}));
  EXPECT_FALSE(world.remove<Pos>(a).has_value());
  EXPECT_FALSE(world.despawn(a));
  EXPECT_FALSE(world.has<Vel>(b));
  EXPECT_EQ(world.get<Pos>(b)->x, 2);
  EXPECT_EQ(world.entity_count(), 1u);
}

TEST(AppWorld, ReservedIdBecomesAliveOnlyWhenSpawnedThroughCommands) {
  World world;
  Commands commands = world.commands();
  // The id is handed out at once and can be stored or used in further commands, but the entity is
  // not alive until the flush.
  Entity e = commands.spawn(Pos{3}).insert(Name{"late"}).id();
  EXPECT_FALSE(world.is_alive(e));
  // A second reservation before the flush gets its own slot.
  Entity other = commands.spawn().id();
  EXPECT_NE(other.index, e.index);
  world.flush();
  ASSERT_TRUE(world.is_alive(e));
  EXPECT_EQ(world.get<Pos>(e)->x, 3);
  EXPECT_EQ(world.get<Name>(e)->text, "late");
  EXPECT_TRUE(world.is_alive(other));
}

TEST(AppWorld, QueryFiltersAndOptionalTerms) {
  World world;
  Entity pv = world.spawn(Pos{1}, Vel{10});
  Entity p = world.spawn(Pos{2});
  Entity pt = world.spawn(Pos{3}, Tag{});
  Entity pvt = world.spawn(Pos{4}, Vel{40}, Tag{});
  world.spawn(Vel{50});

  // Takes the first element of each row, so a query passed here must list Entity first. The set
  // makes the comparison independent of row order.
  auto entities_of = [](const auto& rows) {
    std::set<Entity> out;
    for (const auto& row : rows) out.insert(std::get<0>(row));
    return out;
  };
  EXPECT_EQ(entities_of(world.query<Entity, const Pos>()), (std::set<Entity>{pv, p, pt, pvt}));
  EXPECT_EQ(entities_of(world.query<Entity, With<Tag>>()), (std::set<Entity>{pt, pvt}));
  EXPECT_EQ(entities_of(world.query<Entity, Pos, Without<Tag>>()), (std::set<Entity>{pv, p}));
  EXPECT_EQ(entities_of(world.query<Entity, Pos, Vel, Without<Tag>>()), (std::set<Entity>{pv}));
  // The extra parentheses keep the commas between template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((world.query<Entity, Pos, With<Name>>().empty()));

  // Optional terms fetch what is there and do not narrow the match; mutable terms write through.
  int with_vel = 0;
  // The row is copied but pos still refers to the stored component. pv becomes 1 + 10 = 11 and pvt
  // 4 + 40 = 44; p and pt have no Vel, so vel is null and they stay as they are. The entity with
  // only a Vel never matches.
  for (auto [e, pos, vel] : world.query<Entity, Pos, Opt<const Vel>>()) {
    if (vel) {
      pos.x += vel->dx;
      ++with_vel;
    }
  }
  EXPECT_EQ(with_vel, 2);
  EXPECT_EQ(world.get<Pos>(pv)->x, 11);
  EXPECT_EQ(world.get<Pos>(p)->x, 2);
  EXPECT_EQ(world.get<Pos>(pvt)->x, 44);

  EXPECT_TRUE((world.query_one<const Pos, With<Tag>>(pt).has_value()));
  EXPECT_FALSE((world.query_one<const Pos, With<Tag>>(p).has_value()));

  // The in-place walk matches exactly what the collected query does and writes through.
  std::set<Entity> walked;
  // Filters pass no argument, so four terms give a callback with three parameters. Only pv has
  // both Pos and Vel and no Tag.
  world.for_each<Entity, Pos, Vel, Without<Tag>>([&](Entity e, Pos& pos, Vel&) {
    walked.insert(e);
    pos.x = -1;
  });
  EXPECT_EQ(walked, (std::set<Entity>{pv}));
  EXPECT_EQ(world.get<Pos>(pv)->x, -1);
  int named = 0;
  // With nothing but a filter, the callback takes no arguments at all.
  world.for_each<With<Name>>([&] { ++named; });
  EXPECT_EQ(named, 0);
}

TEST(AppWorld, RemovalKeepsOtherComponentsInPlace) {
  World world;
  std::vector<Entity> es;
  for (int i = 0; i < 5; ++i) es.push_back(world.spawn(Pos{i}));
  world.despawn(es[1]);
  world.remove<Pos>(es[3]);
  // The survivors must still read their own values; a removal that moved a value without updating
  // its lookup would show here.
  for (int i : {0, 2, 4}) EXPECT_EQ(world.get<Pos>(es[static_cast<size_t>(i)])->x, i);
  EXPECT_EQ(world.query<const Pos>().size(), 3u);
}

TEST(AppWorld, CommandsApplyInOrderAtFlushOnly) {
  World world;
  Entity e = world.spawn(Pos{0});
  Commands commands = world.commands();
  std::vector<std::string> log;
  commands.entity(e).insert(Vel{1});
  commands.insert_resource(Name{"first"});
  commands.add([&](World& w) {
    // Runs between the two insert_resource commands, so it sees "first" although "second" is
    // already queued.
    log.push_back("closure sees " + w.resource<Name>().text);
    // Commands queued while applying run in the same flush, after the current ones.
    w.commands().add([&](World&) { log.push_back("nested"); });
  });
  commands.insert_resource(Name{"second"});
  commands.entity(e).remove<Pos>();
  EXPECT_FALSE(world.has<Vel>(e));
  EXPECT_FALSE(world.contains_resource<Name>());

  world.flush();
  EXPECT_EQ(log, (std::vector<std::string>{"closure sees first", "nested"}));
  EXPECT_TRUE(world.has<Vel>(e));
  EXPECT_FALSE(world.has<Pos>(e));
  EXPECT_EQ(world.resource<Name>().text, "second");

  // The Commands object is a temporary, yet its command outlives it and is applied by the next
  // flush.
  world.commands().remove_resource<Name>();
  world.flush();
  EXPECT_FALSE(world.contains_resource<Name>());
}

TEST(AppWorld, QueueBuiltElsewhereIsAppendedAndDroppingOneChangesNothing) {
  World world;
  auto payload = std::make_shared<int>(7);
  {
    CommandQueue dropped;
    // The closure is a second owner of payload. Destroying the queue must release it without
    // running it, which brings the count back from 2 to 1.
    dropped.push([p = payload](World& w) { w.insert_resource(Pos{*p}); });
    EXPECT_EQ(payload.use_count(), 2);
  }
  EXPECT_EQ(payload.use_count(), 1);

  CommandQueue queue;
  queue.insert_resource(Pos{5});
  queue.spawn(Name{"from queue"});
  // Moves the commands over and leaves the source queue empty; they still wait for the world's own
  // flush.
  world.commands().append(std::move(queue));
  EXPECT_TRUE(queue.empty());
  world.flush();
  EXPECT_EQ(world.resource<Pos>().x, 5);
  EXPECT_EQ(world.query<const Name>().size(), 1u);
}

// root -> (a -> (a1, a2), b)
struct Tree {
  Entity root, a, a1, a2, b;
};
// Links are made directly on the world, so the tree is complete on return without a flush. Root
// gets a before b, which fixes the order of its children.
Tree make_tree(World& world) {
  Tree t{world.spawn(Name{"root"}), world.spawn(Name{"a"}), world.spawn(Name{"a1"}), world.spawn(Name{"a2"}),
         world.spawn(Name{"b"})};
  world.add_child(t.root, t.a);
  world.add_child(t.a, t.a1);
  world.add_child(t.a, t.a2);
  world.add_child(t.root, t.b);
  return t;
}

TEST(AppWorld, RecursiveDespawnRemovesSubtreeAndToleratesGoneEntities) {
  World world;
  Tree t = make_tree(world);
  Entity bystander = world.spawn(Name{"other"});

  Commands commands = world.commands();
  commands.entity(t.a).despawn_recursive();
  commands.entity(t.a1).despawn_recursive();  // gone by the time it applies
  commands.entity(t.a).despawn_recursive();   // twice
  commands.entity(t.a2).insert(Pos{1});        // on a gone entity: nothing
  world.flush();

  for (Entity gone : {t.a, t.a1, t.a2}) EXPECT_FALSE(world.is_alive(gone));
  EXPECT_TRUE(world.is_alive(t.root));
  EXPECT_TRUE(world.is_alive(t.b));
  EXPECT_TRUE(world.is_alive(bystander));
  EXPECT_EQ(std::vector<Entity>(world.children(t.root).begin(), world.children(t.root).end()),
            std::vector<Entity>{t.b});
  // Nothing else in this test has a Pos, so an empty result shows that the late insert on a2 left
  // no trace.
  EXPECT_TRUE(world.query<Pos>().empty());

  world.despawn_recursive(t.root);
  // Root takes b with it and only the bystander remains. A second call on the same id reports
  // false.
  EXPECT_EQ(world.entity_count(), 1u);
  EXPECT_FALSE(world.despawn_recursive(t.root));
}

TEST(AppWorld, PlainDespawnOrphansChildren) {
  World world;
  Tree t = make_tree(world);
  world.despawn(t.a);
  // Only a itself goes: its children live on without a parent, and root's list shrinks from a and
  // b to b alone.
  EXPECT_TRUE(world.is_alive(t.a1));
  EXPECT_FALSE(world.parent(t.a1).has_value());
  EXPECT_EQ(world.children(t.root).size(), 1u);
}

TEST(AppWorld, ChildrenKeepTheirOrder) {
  World world;
  Entity p = world.spawn();
  Entity q = world.spawn();
  std::vector<Entity> kids;
  for (int i = 0; i < 4; ++i) kids.push_back(world.spawn(Pos{i}));
  // Copies the list so that order can be compared. Begin and end come from two calls, so
  // children() must give a view of the same list both times.
  auto children_of = [&](Entity e) { return std::vector<Entity>(world.children(e).begin(), world.children(e).end()); };

  Commands commands = world.commands();
  commands.entity(p).push_children({kids[2], kids[0], kids[3]});
  // This command is applied after push_children, so the new entity ends up last.
  Entity spawned = commands.spawn(Pos{9}).set_parent(p).id();
  world.flush();
  EXPECT_EQ(children_of(p), (std::vector<Entity>{kids[2], kids[0], kids[3], spawned}));

  // Position 1 lies after the first child: 2, 0, 3, spawned becomes 2, 1, 0, 3, spawned.
  EXPECT_TRUE(world.insert_child(p, 1, kids[1]));
  EXPECT_EQ(children_of(p), (std::vector<Entity>{kids[2], kids[1], kids[0], kids[3], spawned}));
  // Adding an existing child keeps its place; moving to another parent removes it here.
  EXPECT_TRUE(world.add_child(p, kids[2]));
  EXPECT_EQ(children_of(p).front(), kids[2]);
  EXPECT_TRUE(world.add_child(q, kids[0]));
  EXPECT_EQ(children_of(p), (std::vector<Entity>{kids[2], kids[1], kids[3], spawned}));
  EXPECT_EQ(world.parent(kids[0]), q);
  // No cycles, no self-parenting.
  EXPECT_TRUE(world.add_child(kids[0], p));
  // The chain is now q, kids[0], p, kids[3]. Putting q under kids[3] would close a loop through
  // several levels, so checking the direct parent alone would not be enough.
  EXPECT_FALSE(world.add_child(kids[3], q));
  EXPECT_FALSE(world.add_child(p, p));
}

TEST(AppWorld, VisibilityPropagatesThreeValues) {
  struct Case {
    Visibility root, child, grandchild;
    bool root_seen, child_seen, grandchild_seen;
  };
  using V = Visibility;
  // Visible and Hidden decide for themselves whatever the parent says, Inherited takes the
  // parent's result, and an Inherited root counts as visible. In the last row the hidden child
  // does not stop its Visible grandchild from being seen.
  const Case cases[] = {
      {V::Inherited, V::Inherited, V::Inherited, true, true, true},
      {V::Hidden, V::Inherited, V::Inherited, false, false, false},
      {V::Hidden, V::Visible, V::Inherited, false, true, true},
      {V::Visible, V::Hidden, V::Inherited, true, false, false},
      {V::Inherited, V::Hidden, V::Visible, true, false, true},
  };
  for (const Case& c : cases) {
    World world;
    Entity r = world.spawn(c.root);
    Entity ch = world.spawn(c.child);
    Entity g = world.spawn(c.grandchild);
    world.add_child(r, ch);
    world.add_child(ch, g);
    propagate_visibility(world);
    EXPECT_EQ(world.get<InheritedVisibility>(r)->visible, c.root_seen);
    EXPECT_EQ(world.get<InheritedVisibility>(ch)->visible, c.child_seen);
    EXPECT_EQ(world.get<InheritedVisibility>(g)->visible, c.grandchild_seen);
  }
}

TEST(AppWorld, TransformsComposeDownTheHierarchy) {
  World world;
  Transform parent_t = Transform::from_xyz(10.0f, 0.0f, 1.0f);
  parent_t.rotation = 1.57079632679f;  // quarter turn
  parent_t.scale = Vec3{2.0f, 2.0f, 1.0f};
  Entity parent = world.spawn(parent_t);
  Entity child = world.spawn(Transform::from_xyz(1.0f, 0.0f, 0.5f));
  Entity loose = world.spawn(Transform::from_xyz(3.0f, 4.0f, 0.0f));
  world.add_child(parent, child);
  propagate_transforms(world);

  // Scale comes first, then rotation, then translation: (1, 0, 0.5) scales to (2, 0, 0.5), turns
  // to (0, 2, 0.5) and moves by (10, 0, 1) to (10, 2, 1.5). The float quarter turn is not exact,
  // hence the tolerances.
  Vec3 c = world.get<GlobalTransform>(child)->translation;
  EXPECT_NEAR(c.x, 10.0f, 1e-5f);
  EXPECT_NEAR(c.y, 2.0f, 1e-5f);
  EXPECT_NEAR(c.z, 1.5f, 1e-6f);
  EXPECT_EQ(world.get<GlobalTransform>(loose)->translation, (Vec3{3.0f, 4.0f, 0.0f}));
}

TEST(AppWorld, EventReaderSeesEachEventOnce) {
  World world;
  world.add_event<int>();
  // The reader lives outside the world and keeps its own position, so a second read returns only
  // what was sent since.
  EventReader<int> reader;
  world.send(1);
  world.send(2);
  auto first = world.read(reader);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].get(), 1);
  world.events<int>().update();
  world.send(3);
  auto second = world.read(reader);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].get(), 3);
  // One update() does not discard events: 1 and 2 are still stored beside 3, although this reader
  // has passed them.
  EXPECT_EQ(world.events<int>().len(), 3u);
}

TEST(AppWorld, ResourcesReplaceAndRemove) {
  World world;
  auto held = std::make_shared<int>(1);
  // The resource's type is the shared_ptr itself, so the later insert of another shared_ptr<int>
  // replaces this one.
  world.insert_resource(std::shared_ptr<int>(held));
  EXPECT_EQ(held.use_count(), 2);
  world.insert_resource(std::make_shared<int>(2));
  EXPECT_EQ(held.use_count(), 1);  // the replaced value was released
  EXPECT_EQ(*world.resource<std::shared_ptr<int>>(), 2);
  EXPECT_EQ(world.init_resource<Pos>().x, 0);
  world.resource<Pos>().x = 4;
  // An existing resource is returned untouched; resetting it to the default would give 0 here.
  EXPECT_EQ(world.init_resource<Pos>().x, 4);
  auto removed = world.remove_resource<Pos>();
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->x, 4);
  EXPECT_EQ(world.get_resource<Pos>(), nullptr);
  EXPECT_FALSE(world.remove_resource<Pos>().has_value());
}

TEST(AppWorldDeath, MissingResourceStops) {
  World world;
  // resource() ends the process when the type is absent, while get_resource() returns null.
  // EXPECT_DEATH runs the call in a child process and matches the text against its stderr.
  EXPECT_DEATH(world.resource<Pos>(), "missing resource");
}

}  // namespace
