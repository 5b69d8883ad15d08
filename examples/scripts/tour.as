// A tour of the script threads: run it with
//     ./build.sh run --script scripts/tour.as
// Its "void main()" runs as a script thread: one turn per frame, until it yields, sleeps or ends.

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
    print("Hello from scripts/tour.as!");

    Vec2 position(1, 2);
    Vec2 velocity(3, 4);
    Vec2 next = position + velocity * 0.5f;
    print("position (1, 2) + velocity (3, 4) * 0.5 = (" + next.X + ", " + next.Y + ")");
    print("speed: " + velocity.Length);

    createCoRoutine("count", any(3));
    while (counting)
        yield();

    print("main: sleeping for 100 ms");
    sleep(100); // the whole thread waits; the frames go on
    print("main: awake again. Goodbye!");
}
