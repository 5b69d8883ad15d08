// orlo-run loads this script when it is given no --script of its own. Its "void main()" runs
// as a script thread: one turn per frame, until it yields, sleeps or ends.

#include "walkers.as"

bool counting = true;

// A co-routine: it shares main's thread and takes its turns when main yields.
void count(any@ limit)
{
    int last = 0;
    limit.retrieve(last);
    for (int i = 1; i <= last; i++) {
        print("count: " + i);
        yield(); // back to main; the next turn is ours again
    }
    counting = false;
}

void main()
{
    print("Hello from scripts/main.as!");

    Vec2 position(1, 2);
    Vec2 velocity(3, 4);
    Vec2 next = position + velocity * 0.5f;
    print("position (1, 2) + velocity (3, 4) * 0.5 = (" + next.X + ", " + next.Y + ")");
    print("speed: " + velocity.Length);

    // The template "Script.Walker" holds a walker and a pedometer.
    RegisterComponent(Pedometer());
    RegisterEntity(Walker(), array<string> = {"Script.Pedometer"});
    Entity@ slow = CreateEntity("Script.Walker");
    Entity@ fast = CreateEntity("Script.Walker");
    cast<Walker>(GetComponent(fast, "Script.Walker")).velocity = Vec2(2, 1);
    print("two walkers set off: entities " + slow.ID + " and " + fast.ID);
    while (arrived < 2)
        yield();

    createCoRoutine("count", any(3));
    while (counting)
        yield();

    print("main: sleeping for 100 ms");
    sleep(100); // the whole thread waits; the frames go on
    print("main: awake again. Goodbye!");
}
