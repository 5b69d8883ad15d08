// Where a thing of the game is and how it moves: the component every paddle, ball and brick
// holds beside its own. Its Update moves it by its velocity, once per fixed step.

const float FieldWidth = 800;
const float FieldHeight = 600;

class Body : IComponent
{
    Entity@ mEntity;
    float x = 0;  // top left corner
    float y = 0;
    float width = 0;
    float height = 0;
    Vec2 velocity; // pixels per second

    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ entity) { @mEntity = entity; }

    Rect get_Bounds() const { return Rect(x, y, width, height); }
    float get_CenterX() const { return x + width / 2; }

    void Update(float dt)
    {
        x += velocity.X * dt;
        y += velocity.Y * dt;
    }
}

float Clamp(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

Body@ BodyOf(Entity@ entity)
{
    return cast<Body>(GetComponent(entity, "Script.Body"));
}
