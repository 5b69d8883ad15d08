// A brick: worth its points when the ball breaks it.

class Brick : IComponent
{
    Entity@ mEntity;
    int points = 10;
    Color color(255, 255, 255);

    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ entity) { @mEntity = entity; }

    void Draw(Render@ render, Rect visible, float dt)
    {
        render.FillRect(BodyOf(mEntity).Bounds, color);
    }
}
