// The simulated target.
