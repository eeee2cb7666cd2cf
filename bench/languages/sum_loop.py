# A sum over 10 million integers: the cost of a loop, an addition and an assignment.
def main():
    s = 0
    for i in range(1, 10000001):
        s = s + i
    print(s)


main()
