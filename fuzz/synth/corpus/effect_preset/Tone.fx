Debut
  Nom "Tone"
  Commentaire "More bass, a little less treble"
  ActiviteEqualizer 2
  DebutEqualizer
    Grave 40
    Aigu -20
    Gain 90
    Limiter 100
  FinEqualizer
Fin
