# A dictionary of 100,000 integer keys: each inserted, then each read back.
def main():
    d = {}
    for i in range(100000):
        d[i] = i * 2
    total = 0
    for i in range(100000):
        total = total + d[i]
    print(len(d))
    print(total)


main()
