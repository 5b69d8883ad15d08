// Two component classes. main.as registers them with a template and makes entities from it;
// the engine then calls their Update once per fixed step (33 times a second).

int arrived = 0;

class Walker : IComponent
{
    Entity@ mEntity;
    Vec2 position;
    Vec2 velocity(1, 0);

    // Every component gets its entity when it is added to one, and null when it leaves.
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ entity) { @mEntity = entity; }

    void Update(float dt)
    {
        position = position + velocity * (dt * 33); // one velocity's length per step
        Pedometer@ pedometer = cast<Pedometer>(GetComponent(mEntity, "Script.Pedometer"));
        if (pedometer.steps < 5)
            return;
        print("walker " + mEntity.ID + " arrived at (" + position.X + ", " + position.Y + ") after "
              + pedometer.steps + " steps");
        arrived++;
        DestroyEntity(mEntity); // its own entity, and the pedometer with it
    }
}

class Pedometer : IComponent
{
    Entity@ mEntity;
    int steps = 0;

    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ entity) { @mEntity = entity; }

    void Update(float) { steps++; }
}
