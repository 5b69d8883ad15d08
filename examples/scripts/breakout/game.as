// The rules: the score, the balls left, the rows of bricks. The game's own entity sets up the
// others at its first step, and draws the score.

#include "body.as"
#include "paddle.as"
#include "ball.as"
#include "brick.as"

// The running game. Set by set_Entity, which every component hears again when its script is
// loaded again, so a new module finds the game that runs.
Game@ gGame;

const int Columns = 8;
const int Rows = 5;
const int StartingBalls = 3;

class Game : IComponent
{
    Entity@ mEntity;
    Entity@ paddle;
    Entity@ ball;
    array<Entity@> bricks;
    int score = 0;
    int balls = StartingBalls;
    int level = 0;
    int paddleHits = 0;

    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ entity)
    {
        @mEntity = entity;
        if (entity is null)
            @gGame = null;
        else
            @gGame = this;
    }

    void Update(float dt)
    {
        if (paddle is null)
            start();
        if (bricks.length() == 0)
            nextLevel();
    }

    void start()
    {
        @paddle = CreateEntity("Script.Paddle");
        Body@ body = BodyOf(paddle);
        body.width = 110;
        body.height = 14;
        body.x = (FieldWidth - body.width) / 2;
        body.y = 560;
        @ball = CreateEntity("Script.Ball");
        BodyOf(ball).width = BallSize;
        BodyOf(ball).height = BallSize;
        nextLevel();
        print("breakout: a paddle (entity " + paddle.ID + "), a ball (entity " + ball.ID + ") and "
              + bricks.length() + " bricks");
    }

    void nextLevel()
    {
        level++;
        if (level > 1)
            print("breakout: level " + (level - 1) + " cleared, score " + score);
        const array<Color> colors = {Color(230, 70, 70), Color(240, 150, 60), Color(235, 215, 80),
                                     Color(90, 200, 110), Color(80, 140, 235)};
        for (int row = 0; row < Rows; row++) {
            for (int column = 0; column < Columns; column++) {
                Entity@ entity = CreateEntity("Script.Brick");
                Body@ body = BodyOf(entity);
                body.width = 90;
                body.height = 22;
                body.x = 19 + column * 96;
                body.y = 70 + row * 28;
                Brick@ brick = cast<Brick>(GetComponent(entity, "Script.Brick"));
                brick.color = colors[row];
                brick.points = (Rows - row) * 10;
                bricks.insertLast(entity);
            }
        }
        Ball@ b = cast<Ball>(GetComponent(ball, "Script.Ball"));
        b.speed = 360 + 40 * level;
        b.Serve();
    }

    void BrickBroken(uint index)
    {
        Entity@ entity = bricks[index];
        score += cast<Brick>(GetComponent(entity, "Script.Brick")).points;
        bricks.removeAt(index);
        print("breakout: brick " + entity.ID + " broken, score " + score);
        DestroyEntity(entity);
    }

    void BallLost()
    {
        balls--;
        if (balls > 0) {
            print("breakout: ball lost, " + balls + " left");
        } else {
            print("breakout: game over, score " + score + "; a new game starts");
            for (uint i = 0; i < bricks.length(); i++)
                DestroyEntity(bricks[i]);
            bricks.resize(0);
            score = 0;
            balls = StartingBalls;
            level = 0;
            return; // the next step deals a new level
        }
        cast<Ball>(GetComponent(ball, "Script.Ball")).Serve();
    }

    void Draw(Render@ render, Rect visible, float dt)
    {
        render.DrawText("SCORE " + score, 20, 16, 24, Color(255, 255, 255));
        render.DrawText("BALLS " + balls, FieldWidth - 130, 16, 24, Color(255, 255, 255));
        Paddle@ p = cast<Paddle>(GetComponent(paddle, "Script.Paddle"));
        if (p !is null && p.autopilot)
            render.DrawText("Demo - press Left or Right to play", 228, 420, 20, Color(150, 150, 170));
    }
}
