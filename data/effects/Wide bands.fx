Debut
  Nom "Wide bands"
  Commentaire "A smile curve on the multiband equalizer"
  ActiviteEqualizer 3
  DebutMultibandEqualizer
    MultiBandGain -2
    MultiBandLevel 6
    MultiBandLevel 4
    MultiBandLevel 2
    MultiBandLevel 0
    MultiBandLevel -2
    MultiBandLevel -3
    MultiBandLevel -2
    MultiBandLevel 0
    MultiBandLevel 2
    MultiBandLevel 4
    MultiBandLevel 0
  FinMultibandEqualizer
Fin
