# Fills a fresh vnstat database (interface 1, "lo") with 31 days of hourly traffic,
# the days, months and year they add up to, and the last two days in five minutes,
# so that vnstati draws its summary from a month of data.
import datetime
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1])
end = datetime.datetime.now().replace(minute=0, second=0, microsecond=0)
start = end - datetime.timedelta(days=31)
add = ("insert into {0}(interface, date, rx, tx) values(1, ?, ?, ?) "
       "on conflict(interface, date) do update set rx = rx + excluded.rx, tx = tx + excluded.tx")
rx_total = tx_total = 0
t = start
while t <= end:
    rx = (t.hour * 7 + t.day * 13) % 50 * 1000000 + 500000
    tx = rx // 5
    db.execute(add.format("hour"), (t.strftime("%Y-%m-%d %H:%M:%S"), rx, tx))
    if t > end - datetime.timedelta(hours=48):
        for m in range(0, 60, 5):
            when = t + datetime.timedelta(minutes=m)
            db.execute(add.format("fiveminute"), (when.strftime("%Y-%m-%d %H:%M:%S"), rx // 12, tx // 12))
    db.execute(add.format("day"), (t.strftime("%Y-%m-%d"), rx, tx))
    db.execute(add.format("month"), (t.strftime("%Y-%m-01"), rx, tx))
    db.execute(add.format("year"), (t.strftime("%Y-01-01"), rx, tx))
    rx_total += rx
    tx_total += tx
    t += datetime.timedelta(hours=1)
db.execute("update interface set rxtotal = ?, txtotal = ?, created = ?",
           (rx_total, tx_total, start.strftime("%Y-%m-%d %H:%M:%S")))
db.commit()
