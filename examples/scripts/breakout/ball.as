// The ball: it bounces off the walls, the paddle and the bricks, and breaks the bricks it hits.
// Its body moves it; here it only turns.

const float BallSize = 14;

class Ball : IComponent
{
    Entity@ mEntity;
    float speed = 340;

    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ entity) { @mEntity = entity; }

    // Back on the paddle, leaving it up and to the right.
    void Serve()
    {
        Body@ body = BodyOf(mEntity);
        Body@ paddle = BodyOf(gGame.paddle);
        body.x = paddle.CenterX - BallSize / 2;
        body.y = paddle.y - BallSize - 2;
        body.velocity = Vec2(0.45f, -0.9f).GetNormalized() * speed;
    }

    void Update(float dt)
    {
        if (gGame is null)
            return;
        Body@ body = BodyOf(mEntity);
        if (body.x < 0 && body.velocity.X < 0 || body.x + body.width > FieldWidth && body.velocity.X > 0)
            body.velocity.X = -body.velocity.X;
        if (body.y < 0 && body.velocity.Y < 0)
            body.velocity.Y = -body.velocity.Y;
        if (body.y > FieldHeight) {
            gGame.BallLost();
            return;
        }
        Body@ paddle = BodyOf(gGame.paddle);
        if (body.velocity.Y > 0 && body.Bounds.Intersects(paddle.Bounds)) {
            // Where it meets the paddle sets its way out: straight up in the middle, slanted
            // up to 60 degrees at the ends.
            float offset = (body.CenterX - paddle.CenterX) / (paddle.width / 2);
            offset = Clamp(offset, -1, 1);
            body.velocity = Vec2(0, -speed).GetRotated(offset * 1.0472f);
            gGame.paddleHits++;
            return;
        }
        for (uint i = 0; i < gGame.bricks.length(); i++) {
            Body@ brick = BodyOf(gGame.bricks[i]);
            if (!body.Bounds.Intersects(brick.Bounds))
                continue;
            bounceOff(body, brick);
            gGame.BrickBroken(i);
            return;
        }
    }

    // Turns back along the side it came through: the one it overlaps least.
    void bounceOff(Body@ body, Body@ brick)
    {
        float overlapX = Clamp(body.x + body.width, brick.x, brick.x + brick.width) - Clamp(body.x, brick.x, brick.x + brick.width);
        float overlapY = Clamp(body.y + body.height, brick.y, brick.y + brick.height) - Clamp(body.y, brick.y, brick.y + brick.height);
        if (overlapX < overlapY)
            body.velocity.X = -body.velocity.X;
        else
            body.velocity.Y = -body.velocity.Y;
    }

    void Draw(Render@ render, Rect visible, float dt)
    {
        Body@ body = BodyOf(mEntity);
        render.FillCircle(body.CenterX, body.y + body.height / 2, BallSize / 2, Color(255, 220, 90));
    }
}
