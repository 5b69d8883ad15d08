// The paddle: Left and Right (or A and D) move it. Until a key is pressed it plays by itself,
// following the ball, so the game shows itself off without a player (and without a window).

class Paddle : IComponent
{
    Entity@ mEntity;
    bool autopilot = true;
    float speed = 480;

    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ entity) { @mEntity = entity; }

    void Update(float dt)
    {
        Body@ body = BodyOf(mEntity);
        float direction = 0;
        if (IsKeyPressed("Left") || IsKeyPressed("A"))
            direction -= 1;
        if (IsKeyPressed("Right") || IsKeyPressed("D"))
            direction += 1;
        if (direction != 0)
            autopilot = false;
        else if (autopilot && gGame !is null)
            direction = follow(body);
        body.x = Clamp(body.x + direction * speed * dt, 0, FieldWidth - body.width);
    }

    // Toward the ball, aiming a little off its centre (a different way at every hit) so that
    // the bounces vary.
    float follow(Body@ body)
    {
        Body@ ball = BodyOf(gGame.ball);
        float aim = ball.CenterX + ((gGame.paddleHits * 37) % 70) - 35;
        float gap = aim - body.CenterX;
        if (gap > 4)
            return 1;
        if (gap < -4)
            return -1;
        return 0;
    }

    void Draw(Render@ render, Rect visible, float dt)
    {
        Body@ body = BodyOf(mEntity);
        render.FillRect(body.Bounds, Color(230, 230, 240));
    }
}
