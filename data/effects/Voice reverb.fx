Debut
  Nom "Voice reverb"
  Commentaire "A warm room around a sung line, 1.6 seconds"
  ActiviteReverb 4
  DebutReverb
    Temps 1600
    Puissance 30
    PingPong 0
  FinReverb
Fin
